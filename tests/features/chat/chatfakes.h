#pragma once

#include "features/chat/filepicker.h"
#include "platform/clipboard.h"
#include "platform/documentopener.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace varnesk::test {

// What the chat pane reads and writes outside the application, as a test sets it.
class FakeClipboard : public IClipboard
{
public:
    QStringList filePaths() override { return files; }
    QByteArray imagePng() override { return png; }
    QString text() override { return plainText; }
    void setText(const QString &text) override { plainText = text; }
    QStringList files;
    QByteArray png;
    QString plainText;
};

class FakePicker : public IFilePicker
{
public:
    explicit FakePicker(std::optional<QList<QUrl>> answer) : m_answer(std::move(answer)) {}
    QCoro::Task<std::optional<QList<QUrl>>> pickFiles() override { co_return m_answer; }

private:
    std::optional<QList<QUrl>> m_answer;
};

class FakeOpener : public IDocumentOpener
{
public:
    bool open(const QUrl &url, QString *) override
    {
        opened.append(url);
        return answer;
    }
    QList<QUrl> opened;
    bool answer = true;
};

} // namespace varnesk::test
