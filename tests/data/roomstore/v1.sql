-- A room store file as version 1 wrote it.
CREATE TABLE rooms (room_id TEXT NOT NULL PRIMARY KEY, name TEXT NOT NULL DEFAULT '', owner_peer_id TEXT NOT NULL, owner_epoch INTEGER NOT NULL DEFAULT 1, created_at INTEGER NOT NULL, latest_seq INTEGER NOT NULL DEFAULT 0, local_role TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'active', unread_count INTEGER NOT NULL DEFAULT 0);
CREATE TABLE room_members (room_id TEXT NOT NULL, peer_id TEXT NOT NULL, alias TEXT NOT NULL DEFAULT '', member_role TEXT NOT NULL, joined_at INTEGER NOT NULL, last_seen_at INTEGER NOT NULL DEFAULT 0, member_status TEXT NOT NULL DEFAULT 'offline', PRIMARY KEY (room_id, peer_id));
CREATE TABLE room_messages (room_id TEXT NOT NULL, message_id TEXT NOT NULL, room_seq INTEGER NOT NULL, sender_peer_id TEXT NOT NULL, client_created_at INTEGER NOT NULL, kind TEXT NOT NULL DEFAULT 'text', body TEXT NOT NULL DEFAULT '', send_state TEXT NOT NULL DEFAULT 'committed', committed_at INTEGER, PRIMARY KEY (room_id, message_id));
CREATE TABLE room_cursors (room_id TEXT NOT NULL PRIMARY KEY, owner_peer_id TEXT NOT NULL, owner_epoch INTEGER NOT NULL DEFAULT 1, last_room_seq INTEGER NOT NULL DEFAULT 0, last_event_id TEXT);
CREATE TABLE room_invites (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, room_id TEXT NOT NULL, token_hash TEXT NOT NULL, created_at INTEGER NOT NULL, expires_at INTEGER, revoked INTEGER NOT NULL DEFAULT 0);
INSERT INTO rooms (room_id, name, owner_peer_id, created_at, latest_seq, local_role) VALUES ('r1', 'Den', 'peer-a', 1000, 3, 'owner');
INSERT INTO room_members (room_id, peer_id, alias, member_role, joined_at) VALUES ('r1', 'peer-a', 'Ann', 'owner', 1000);
INSERT INTO room_messages (room_id, message_id, room_seq, sender_peer_id, client_created_at, body) VALUES ('r1', 'm1', 1, 'peer-a', 1100, 'first');
INSERT INTO room_messages (room_id, message_id, room_seq, sender_peer_id, client_created_at, body) VALUES ('r1', 'm2-old', 2, 'peer-a', 1200, 'older copy');
INSERT INTO room_messages (room_id, message_id, room_seq, sender_peer_id, client_created_at, body) VALUES ('r1', 'm2-new', 2, 'peer-a', 1250, 'newer copy');
INSERT INTO room_messages (room_id, message_id, room_seq, sender_peer_id, client_created_at, body) VALUES ('r1', 'm3', 3, 'peer-a', 1300, 'third');
PRAGMA user_version = 1;
