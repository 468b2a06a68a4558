#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

namespace varnesk {

class LocaleSettings;
class Translations;

// The texts of the pane shown while no room is selected.
struct EmptyStateTexts
{
    Q_GADGET
    QML_VALUE_TYPE(emptyStateTexts)
    Q_PROPERTY(QString appName MEMBER appName CONSTANT)
    Q_PROPERTY(QString noRoom MEMBER noRoom CONSTANT)
    Q_PROPERTY(QString noRoomHint MEMBER noRoomHint CONSTANT)
    Q_PROPERTY(QString join MEMBER join CONSTANT)
    Q_PROPERTY(QString nearby MEMBER nearby CONSTANT)
    Q_PROPERTY(QString dropHint MEMBER dropHint CONSTANT)
    Q_PROPERTY(QString dropHintDetail MEMBER dropHintDetail CONSTANT)

public:
    QString appName;
    QString noRoom;
    QString noRoomHint;
    QString join;
    QString nearby;
    // Fixed texts, the same in every locale.
    QString dropHint;
    QString dropHintDetail;

    static EmptyStateTexts from(const Translations &texts);
};

// The texts of the pane without a room; its buttons only tell the shell.
class EmptyStateViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(varnesk::EmptyStateTexts texts READ texts NOTIFY textsChanged)

public:
    using QObject::QObject;
    // Tests give a locale; by default the engine's scope.
    void setLocale(LocaleSettings &locale);
    void classBegin() override {}
    void componentComplete() override;

    EmptyStateTexts texts() const { return m_texts; }

Q_SIGNALS:
    void textsChanged();

private:
    LocaleSettings *m_locale = nullptr;
    EmptyStateTexts m_texts;
};

} // namespace varnesk
