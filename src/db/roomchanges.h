#pragma once

#include "db/roomcompanions.h"
#include "db/roomrows.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>

#include <exception>
#include <optional>

namespace varnesk {

// A page of a room's history as a catch-up answer serves it.
struct RoomHistoryPage
{
    QList<RoomMessage> messages;
    // By message id; each message's attachments by file name.
    QHash<QString, QList<RoomAttachment>> attachments;
};

// A window of a room's timeline, in timeline order: the newest numbered rows with every row not
// numbered yet, or the numbered rows before a number.
struct RoomTimelinePage
{
    QList<RoomMessage> messages;
    // Of those messages, by message, then file name.
    QList<RoomAttachment> attachments;
    // No numbered row is older than these.
    bool atStart = false;
};

// How a member's write moves the room's catch-up cursor.
enum class CursorMove {
    // To a higher epoch, or to a number at least as high in the same epoch (upsertCursor's rule).
    Forward,
    // Only to the number right after the stored one in the same epoch (or to one not above it):
    // a live event above a gap leaves the cursor below the gap.
    Next,
    // Not written.
    None,
};

// One committed message of a member's catch-up, with the cursor its event moves to. The
// attachments' transfer state and local file are the store's to decide.
struct CommittedMessageWrite
{
    RoomMessagesCompanion message;
    QList<RoomAttachmentsCompanion> attachments;
    RoomCursorsCompanion cursor;
};

struct CommittedBatchResult
{
    // How many writes, from the first, took effect.
    int applied = 0;
    // Attachments of those writes that have no local file yet.
    QSet<QString> pendingAttachments;
    // Why the write after the applied ones failed; none when every write took effect.
    std::exception_ptr error;
    // The cursor stands at or past the number of every applied write: false when a write's
    // CursorMove::Next found a gap below it, or the cursor was not written.
    bool cursorHeld = false;
};

// What the owner's commit of posted messages did with each of them, in their order.
struct PostedCommitResult
{
    enum class Outcome {
        // Written under number roomSeq.
        Committed,
        // Committed before: nothing written.
        AlreadyCommitted,
        RoomNotFound,
        // The sender is no member, or a removed one.
        NotMember,
        // Passed the checks, but no number was given to write it under.
        Unnumbered,
        // Its write failed (error) and was undone alone.
        Failed,
    };
    struct Item
    {
        Outcome outcome = Outcome::Failed;
        qint64 roomSeq = 0;
        std::exception_ptr error;
    };
    // The room as the commit read it; absent when there is none.
    std::optional<Room> room;
    QList<Item> items;
};

// The rows of one room (or, with a null room id, of every room) that writes touched. Merged
// while no load runs, so a burst of writes becomes one set.
struct RoomRowsTouched
{
    RoomRowsTouched() = default;
    explicit RoomRowsTouched(QString room) : roomId(std::move(room)) {}

    QString roomId;
    QSet<QString> added;       // message ids inserted
    QSet<QString> changed;     // message ids whose row moved on
    QSet<QString> removed;     // message ids deleted
    QSet<QString> attachments; // attachment ids written
    bool reset = false;        // too much changed to tell: read the room again

    bool isEmpty() const
    {
        return !reset && added.isEmpty() && changed.isEmpty() && removed.isEmpty() && attachments.isEmpty();
    }
    // Folds a later touch in: the later one wins for a message both name.
    void merge(const RoomRowsTouched &later);
};

// What changed in a room's timeline since the previous report. A row the reader already holds
// may come as added (it was read before the report): key rows by message id.
struct RoomTimelineChange
{
    // Set alone: the room was cleared or changed wholesale; read it again.
    bool reset = false;
    // New rows in timeline order; usually they follow every row before them.
    QList<RoomMessage> added;
    // Rows already there whose state, number or attachments changed, in timeline order.
    QList<RoomMessage> changed;
    QStringList removed;
    // The current attachments of the added and changed rows, by message, then file name.
    QList<RoomAttachment> attachments;
};

} // namespace varnesk

Q_DECLARE_METATYPE(varnesk::RoomRowsTouched)
Q_DECLARE_METATYPE(varnesk::RoomTimelineChange)
Q_DECLARE_METATYPE(varnesk::RoomTimelinePage)
