#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

namespace varnesk {

class LocaleSettings;
class Translations;

// The invitation dialog's fixed texts.
struct RoomInviteTexts
{
    Q_GADGET
    QML_VALUE_TYPE(roomInviteTexts)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString qrLabel MEMBER qrLabel CONSTANT)
    Q_PROPERTY(QString done MEMBER done CONSTANT)

public:
    QString title;
    QString qrLabel;
    QString done;

    static RoomInviteTexts from(const Translations &texts);
};

// The texts of the invitation dialog, which shows what its opener hands it.
class RoomInviteViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(varnesk::RoomInviteTexts texts READ texts NOTIFY textsChanged)

public:
    using QObject::QObject;
    // Tests give a locale; by default the engine's scope.
    void setLocale(LocaleSettings &locale);
    void classBegin() override {}
    void componentComplete() override;

    RoomInviteTexts texts() const { return m_texts; }

Q_SIGNALS:
    void textsChanged();

private:
    LocaleSettings *m_locale = nullptr;
    RoomInviteTexts m_texts;
};

} // namespace varnesk
