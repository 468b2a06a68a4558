/*
 * Builds the room store's tables and indexes, all at once for a new file or step by step for an
 * older one. create() collects its SQL in a SqlBatch and runs it in order, while upgrade()
 * compares the file's version with that of each step and runs those still due. Both paths share
 * attachmentsTable(), addIndexes() and addAgentSchema(). A failing statement throws and ends the
 * run, which leaves the undoing to the caller's transaction.
 */
#include "db/roomschema.h"

#include "db/agent/agentschema.h"
#include "db/sqliteconnection.h"

#include <set>

namespace varnesk::roomschema {

namespace {

constexpr const char *roomsTable =
    "CREATE TABLE rooms ("
    "room_id TEXT NOT NULL PRIMARY KEY, "
    "name TEXT NOT NULL DEFAULT '', "
    "owner_peer_id TEXT NOT NULL, "
    "owner_epoch INTEGER NOT NULL DEFAULT 1, "
    "created_at INTEGER NOT NULL, "
    "latest_seq INTEGER NOT NULL DEFAULT 0, "
    "local_role TEXT NOT NULL, "
    "owner_ip TEXT, "
    "owner_port INTEGER, "
    "owner_https INTEGER CHECK (owner_https IN (0, 1) OR owner_https IS NULL), "
    "owner_alias TEXT, "
    "status TEXT NOT NULL DEFAULT 'active', "
    "unread_count INTEGER NOT NULL DEFAULT 0)";

constexpr const char *membersTable =
    "CREATE TABLE room_members ("
    "room_id TEXT NOT NULL, "
    "peer_id TEXT NOT NULL, "
    "alias TEXT NOT NULL DEFAULT '', "
    "member_role TEXT NOT NULL, "
    "joined_at INTEGER NOT NULL, "
    "last_seen_at INTEGER NOT NULL DEFAULT 0, "
    "member_status TEXT NOT NULL DEFAULT 'offline', "
    "PRIMARY KEY (room_id, peer_id))";

// Besides the message id, room_seq is unique within a room, so two messages of one room cannot
// both hold number 12. Files older than version 4 get this rule from an index in upgrade().
constexpr const char *messagesTable =
    "CREATE TABLE room_messages ("
    "room_id TEXT NOT NULL, "
    "message_id TEXT NOT NULL, "
    "room_seq INTEGER NOT NULL, "
    "sender_peer_id TEXT NOT NULL, "
    "client_created_at INTEGER NOT NULL, "
    "kind TEXT NOT NULL DEFAULT 'text', "
    "body TEXT NOT NULL DEFAULT '', "
    "send_state TEXT NOT NULL DEFAULT 'committed', "
    "committed_at INTEGER, "
    "PRIMARY KEY (room_id, message_id), "
    "UNIQUE (room_id, room_seq))";

// Shared by the create step (with duration_ms) and the version 2 step (without it).
std::string attachmentsTable(bool ifNotExists, bool withDuration)
{
    return std::string("CREATE TABLE ") + (ifNotExists ? "IF NOT EXISTS " : "")
        + "room_attachments ("
          "room_id TEXT NOT NULL, "
          "attachment_id TEXT NOT NULL, "
          "message_id TEXT NOT NULL, "
          "file_name TEXT NOT NULL, "
          "mime TEXT NOT NULL DEFAULT 'application/octet-stream', "
          "size INTEGER NOT NULL, "
          "sha256 TEXT NOT NULL, "
          "owner_cache_path TEXT, "
          "local_path TEXT, "
          "transfer_state TEXT NOT NULL DEFAULT 'pending', "
        + (withDuration ? "duration_ms INTEGER, " : "") + "PRIMARY KEY (room_id, attachment_id))";
}

constexpr const char *cursorsTable =
    "CREATE TABLE room_cursors ("
    "room_id TEXT NOT NULL PRIMARY KEY, "
    "owner_peer_id TEXT NOT NULL, "
    "owner_epoch INTEGER NOT NULL DEFAULT 1, "
    "last_room_seq INTEGER NOT NULL DEFAULT 0, "
    "last_event_id TEXT)";

constexpr const char *invitesTable =
    "CREATE TABLE room_invites ("
    "id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "room_id TEXT NOT NULL, "
    "token_hash TEXT NOT NULL, "
    "created_at INTEGER NOT NULL, "
    "expires_at INTEGER, "
    "revoked INTEGER NOT NULL DEFAULT 0)";

// Needs the tables to exist already. IF NOT EXISTS lets it run on a file that has some of the
// indexes.
void addIndexes(SqlBatch &batch)
{
    batch.execute("CREATE INDEX IF NOT EXISTS rooms_status_latest_seq_idx ON rooms (status, latest_seq DESC)");
    batch.execute("CREATE INDEX IF NOT EXISTS room_attachments_message_idx ON room_attachments (room_id, message_id)");
    batch.execute("CREATE INDEX IF NOT EXISTS room_invites_valid_idx ON room_invites (room_id, revoked, expires_at)");
}

void runAgentBatch(SqliteConnection &c)
{
    SqlBatch batch;
    addAgentSchema(batch);
    c.executeBatch(batch);
}

} // namespace

void create(SqliteConnection &c)
{
    SqlBatch batch;
    batch.execute(roomsTable);
    batch.execute(membersTable);
    batch.execute(messagesTable);
    batch.execute(attachmentsTable(false, true));
    batch.execute(cursorsTable);
    batch.execute(invitesTable);
    addIndexes(batch);
    addAgentSchema(batch);
    c.executeBatch(batch);
}

// Each test asks whether the file is older than the step: version 4 gets the agent schema,
// duration_ms and the local_path copy, version 6 only the agent schema. The numbered steps run in
// ascending order because later ones use tables and columns from earlier ones.
void upgrade(SqliteConnection &c, int v)
{
    if (v < 7)
        runAgentBatch(c);
    if (v < 2)
        c.executeScript(attachmentsTable(true, false));
    if (v < 3) {
        // ADD COLUMN fails on a column that exists, so the version test must keep these from
        // running twice. Existing rows read NULL in the new columns.
        c.executeScript("ALTER TABLE rooms ADD COLUMN owner_ip TEXT");
        c.executeScript("ALTER TABLE rooms ADD COLUMN owner_port INTEGER");
        c.executeScript("ALTER TABLE rooms ADD COLUMN owner_https INTEGER");
        c.executeScript("ALTER TABLE rooms ADD COLUMN owner_alias TEXT");
    }
    if (v < 4) {
        // The most recently inserted row of each (room, number) group stays.
        c.executeScript("DELETE FROM room_messages WHERE rowid NOT IN "
                        "(SELECT MAX(rowid) FROM room_messages GROUP BY room_id, room_seq)");
        // The index cannot be built while two rows share a room and number, so the DELETE comes
        // first: of rowids 5 and 9 with the same pair, only 9 is left.
        c.executeScript("CREATE UNIQUE INDEX IF NOT EXISTS room_messages_room_seq_unique "
                        "ON room_messages (room_id, room_seq)");
        SqlBatch batch;
        addIndexes(batch);
        c.executeBatch(batch);
    }
    // A version 1 file arrives here with the table just created without duration_ms. Had that step
    // included the column, this ALTER would fail on a duplicate.
    if (v < 5)
        c.executeScript("ALTER TABLE room_attachments ADD COLUMN duration_ms INTEGER");
    if (v < 6) {
        std::set<std::string> columns;
        // An UPDATE naming a missing column would fail, so the table's actual columns are read
        // first. The names are copied because a utf8() view ends with its row.
        c.query("PRAGMA table_info(room_attachments)", {}, [&](const SqlRow &row) {
            if (const auto name = row.utf8("name"))
                columns.emplace(*name);
        });
        if (columns.contains("owner_cache_path") && columns.contains("local_path"))
            c.executeScript("UPDATE room_attachments SET local_path = owner_cache_path "
                            "WHERE local_path IS NULL AND owner_cache_path IS NOT NULL");
    }
}

} // namespace varnesk::roomschema
