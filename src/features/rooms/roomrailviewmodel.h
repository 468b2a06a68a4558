#pragma once

#include "features/rooms/roomfeeds.h"
#include "features/rooms/roomflows.h"
#include "features/rooms/roominputs.h"
#include "features/rooms/roomraillistmodel.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QQmlParserStatus>

namespace varnesk {

class LocaleSettings;
class ProviderContainer;
class Translations;

// The rail's fixed texts: its buttons' names.
struct RoomRailTexts
{
    Q_GADGET
    QML_VALUE_TYPE(roomRailTexts)
    Q_PROPERTY(QString join MEMBER join CONSTANT)
    Q_PROPERTY(QString settings MEMBER settings CONSTANT)

public:
    QString join;
    QString settings;

    static RoomRailTexts from(const Translations &texts);
};

// The room rail: the rooms, the join and settings buttons, the room menu that leads to leaving.
// The rooms follow their feed step by step; the rows of a step are built on the thread pool and
// reach the list at the next frame. A change of the selection rebuilds the two rows it
// concerns; a change of this device's alias or of the theme, every row.
class RoomRailViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(varnesk::RoomRailTexts texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(RoomRailListModel *rooms READ rooms CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString errorTip READ errorTip NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(QColor background READ background NOTIFY darkChanged)

public:
    explicit RoomRailViewModel(QObject *parent = nullptr);
    void setScope(ProviderContainer *scope) { m_scope = scope; }
    void setEnvironment(RoomFlowEnvironment env, LocaleSettings &locale);
    void classBegin() override {}
    void componentComplete() override;

    RoomRailTexts texts() const { return m_texts; }
    RoomRailListModel *rooms() { return &m_model; }
    bool loading() const { return !m_feed || (m_feed->loading() && !m_feed->error()); }
    bool failed() const { return m_feed && m_feed->error(); }
    QString errorTip() const;
    // The failed list's error text alone, empty while it has not failed.
    QString errorMessage() const;
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    QColor background() const;

    Q_INVOKABLE QColor buttonBackground(bool active, bool hovered) const;
    Q_INVOKABLE QColor buttonIcon(bool active, bool hovered) const;

    // The feed the rooms follow; the view's scope sets it, tests may too.
    void follow(std::shared_ptr<RoomsFeed> feed);

    Q_INVOKABLE void select(const QString &roomId);
    // A right press or a long press on a row; rooms owned here open nothing.
    Q_INVOKABLE void openMenu(const QString &roomId, QPointF position);
    QCoro::Task<void> openMenuTask(QString roomId, QPointF position);

Q_SIGNALS:
    void textsChanged();
    void stateChanged();
    void darkChanged();
    void roomSelected(const QString &roomId);

private:
    void useLocale(LocaleSettings &locale);
    void readSelection();
    void readAlias();
    void onStep();
    // Rows for rooms of the feed (all with whole), built off this thread.
    void build(bool whole, QList<RoomSummary> rooms, QStringList gone = {});
    void rebuildAll();

    ProviderContainer *m_scope = nullptr;
    std::optional<RoomFlowEnvironment> m_env;
    LocaleSettings *m_locale = nullptr;
    RoomRailTexts m_texts;
    RoomRailListModel m_model;
    std::shared_ptr<RoomsFeed> m_feed;
    QObject *m_feedContext = nullptr;
    std::optional<QString> m_selected;
    std::optional<QString> m_localAlias;
    bool m_dark = false;
};

} // namespace varnesk
