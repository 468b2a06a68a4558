/*
 * Turns the state of an update into values a QML dialog can bind to. The inline getters compute
 * from two stored values on each call, m_info for the release and m_state for the download, so one
 * stateChanged refreshes everything that depends on them, while the texts have a signal of their
 * own. Scope, toasts and locale come in through plain setters, and QML calls componentComplete
 * once the object's initial properties are set.
 */
#pragma once

#include "desktop/update/updaterules.h"

#include <QObject>
#include "widgets/toastcenter.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <qcoro/qcorotask.h>

namespace varnesk {

class LocaleSettings;
class ProviderContainer;
class Translations;

// The update dialog's fixed texts.
struct UpdateDialogTexts
{
    Q_GADGET
    QML_VALUE_TYPE(updateDialogTexts)
    Q_PROPERTY(QString newVersionAvailable MEMBER newVersionAvailable CONSTANT)
    Q_PROPERTY(QString whatsNew MEMBER whatsNew CONSTANT)
    Q_PROPERTY(QString downloading MEMBER downloading CONSTANT)
    Q_PROPERTY(QString updateNow MEMBER updateNow CONSTANT)
    Q_PROPERTY(QString later MEMBER later CONSTANT)

public:
    QString newVersionAvailable;
    QString whatsNew;
    QString downloading;
    QString updateNow;
    QString later;

    // Compares all five strings, so a caller can tell whether a newly built set of texts differs
    // from the one it holds.
    bool operator==(const UpdateDialogTexts &) const = default;
    static UpdateDialogTexts from(const Translations &texts);
};

// The update dialog over the update state: the release it was opened for, the download's
// progress, Later and Update Now. A failed download is said in a toast once it ends, also
// when the dialog was closed meanwhile.
class UpdateDialogViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString versionText READ versionText NOTIFY stateChanged)
    Q_PROPERTY(bool showSize READ showSize NOTIFY stateChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY stateChanged)
    Q_PROPERTY(bool showNotes READ showNotes NOTIFY stateChanged)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY stateChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(bool indeterminate READ indeterminate NOTIFY stateChanged)
    Q_PROPERTY(QString titleGlyph READ titleGlyph CONSTANT)
    Q_PROPERTY(varnesk::UpdateDialogTexts texts READ texts NOTIFY textsChanged)

public:
    explicit UpdateDialogViewModel(QObject *parent = nullptr);
    ~UpdateDialogViewModel() override;

    // Like the two setters below, this stores the pointer and emits nothing, so bindings are not
    // refreshed by a later change.
    void setScope(ProviderContainer *scope) { m_scope = scope; }
    void setToasts(ToastCenter *toasts) { m_toasts = toasts; }
    void setLocale(LocaleSettings *locale) { m_locale = locale; }
    void classBegin() override {}
    void componentComplete() override;

    QString versionText() const;
    // A size of 0 or less hides the size line.
    bool showSize() const { return m_info.size > 0; }
    QString sizeText() const;
    bool showNotes() const { return !m_info.releaseNotes.isEmpty(); }
    QString releaseNotes() const { return m_info.releaseNotes; }
    bool downloading() const { return m_state.status == UpdateStatus::downloading; }
    double progress() const { return m_state.downloadProgress; }
    // Written as a negated comparison so that NaN counts as indeterminate too. A progress of 0
    // gives true, 0.25 gives false; the download status plays no part.
    bool indeterminate() const { return !(m_state.downloadProgress > 0.0); }
    QString titleGlyph() const;
    UpdateDialogTexts texts() const;

    Q_INVOKABLE void later();
    Q_INVOKABLE void updateNow();

    // The coroutine form can be awaited, which a plain invokable call from QML cannot do.
    QCoro::Task<void> updateNowFlow();

Q_SIGNALS:
    void stateChanged();
    void textsChanged();
    // The dialog closes now.
    void closeRequested();

private:
    ProviderContainer *m_scope = nullptr;
    // A QPointer reads null once the toast center is destroyed, which matters because a download
    // can end long after the dialog closed.
    QPointer<ToastCenter> m_toasts;
    LocaleSettings *m_locale = nullptr;
    UpdateState m_state;
    // Kept apart from m_state, so version, size and notes do not depend on the download's status.
    UpdateInfo m_info;
};

} // namespace varnesk
