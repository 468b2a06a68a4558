/*
 * Queues the statements that create the agent tables, each index after the table it covers. There
 * is no IF NOT EXISTS, so running the batch on a store that already has these tables fails. The
 * tables refer to each other by plain id columns without foreign keys, so SQLite neither checks
 * those links nor deletes dependent rows.
 */
#include "db/agent/agentschema.h"

#include "db/sqliteconnection.h"

namespace varnesk {

void addAgentSchema(SqlBatch &batch)
{
    batch.execute("CREATE TABLE agent_rooms (room_id TEXT PRIMARY KEY, owner_peer_id TEXT NOT NULL, "
                  "owner_epoch INTEGER NOT NULL, enabled INTEGER NOT NULL DEFAULT 1, "
                  "next_agent_seq INTEGER NOT NULL DEFAULT 0)");
    // The key leaves out the generation, so a room and peer have one grant row, and a newer grant
    // has to update it.
    batch.execute("CREATE TABLE agent_room_grants (room_id TEXT NOT NULL, peer_id TEXT NOT NULL, "
                  "grant_generation INTEGER NOT NULL, scopes_json TEXT NOT NULL, revoked_at INTEGER, "
                  "PRIMARY KEY(room_id,peer_id))");
    // Beside the message id, the UNIQUE rule rejects a second row with the same client request id
    // from the same agent of a peer in a room, even under a new message id.
    batch.execute("CREATE TABLE agent_messages (room_id TEXT NOT NULL, message_id TEXT NOT NULL, "
                  "sender_peer_id TEXT NOT NULL, sender_agent_id TEXT NOT NULL, "
                  "client_request_id TEXT NOT NULL, envelope_json TEXT NOT NULL, "
                  "payload_hash TEXT NOT NULL, created_at INTEGER NOT NULL, expires_at INTEGER NOT NULL, "
                  "owner_accepted_at INTEGER, owner_acceptance_json TEXT, agent_seq INTEGER, "
                  "PRIMARY KEY(room_id,message_id), "
                  "UNIQUE(room_id,sender_peer_id,sender_agent_id,client_request_id))");
    batch.execute("CREATE TABLE agent_outbox (operation_id TEXT PRIMARY KEY, room_id TEXT NOT NULL, "
                  "owner_peer_id TEXT NOT NULL, operation_kind TEXT NOT NULL, payload_json TEXT NOT NULL, "
                  "attempts INTEGER NOT NULL DEFAULT 0, next_attempt_at INTEGER NOT NULL DEFAULT 0, "
                  "state TEXT NOT NULL DEFAULT 'pending')");
    // State comes first and time second, so a search for one state up to a given time reads one
    // stretch of the index. A row inserted with the defaults is pending at time 0 and sorts to the
    // front.
    batch.execute("CREATE INDEX agent_outbox_due ON agent_outbox(state,next_attempt_at)");
    // Here the generation is part of the key, so the same message and target can have one row per
    // grant generation.
    batch.execute("CREATE TABLE agent_deliveries (room_id TEXT NOT NULL, message_id TEXT NOT NULL, "
                  "target_peer_id TEXT NOT NULL, target_agent_id TEXT NOT NULL, "
                  "grant_generation INTEGER NOT NULL, transport_state TEXT NOT NULL, "
                  "consumption_state TEXT NOT NULL, status_version INTEGER NOT NULL DEFAULT 1, "
                  "PRIMARY KEY(room_id,message_id,target_peer_id,target_agent_id,grant_generation))");
    // One head per room and recipient: the generation is a plain column here but part of the key
    // in agent_feed_events, where sequence numbers can therefore start again under a new
    // generation.
    batch.execute("CREATE TABLE agent_feed_heads (room_id TEXT NOT NULL, recipient_peer_id TEXT NOT NULL, "
                  "generation INTEGER NOT NULL, next_seq INTEGER NOT NULL DEFAULT 0, "
                  "retained_from INTEGER NOT NULL DEFAULT 1, PRIMARY KEY(room_id,recipient_peer_id))");
    batch.execute("CREATE TABLE agent_feed_events (room_id TEXT NOT NULL, recipient_peer_id TEXT NOT NULL, "
                  "generation INTEGER NOT NULL, feed_seq INTEGER NOT NULL, event_id TEXT NOT NULL, "
                  "event_type TEXT NOT NULL, payload_json TEXT NOT NULL, created_at INTEGER NOT NULL, "
                  "PRIMARY KEY(room_id,recipient_peer_id,generation,feed_seq))");
    // Epoch and generation stand outside the key, so a change of either overwrites the one cursor
    // of that room and owner.
    batch.execute("CREATE TABLE agent_sync_cursors (room_id TEXT NOT NULL, owner_peer_id TEXT NOT NULL, "
                  "owner_epoch INTEGER NOT NULL, feed_generation INTEGER NOT NULL, "
                  "last_feed_seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(room_id,owner_peer_id))");
    // The lease columns may be null, so a row inserted with the defaults is pending, with no
    // holder, lease epoch 0 and no attempts.
    batch.execute("CREATE TABLE agent_inbox (room_id TEXT NOT NULL, agent_id TEXT NOT NULL, "
                  "message_id TEXT NOT NULL, grant_generation INTEGER NOT NULL, "
                  "state TEXT NOT NULL DEFAULT 'pending', lease_epoch INTEGER NOT NULL DEFAULT 0, "
                  "lease_token_hash TEXT, instance_id TEXT, lease_until INTEGER, "
                  "execution_started INTEGER NOT NULL DEFAULT 0, attempts INTEGER NOT NULL DEFAULT 0, "
                  "completed_operation_id TEXT, "
                  "PRIMARY KEY(room_id,agent_id,message_id,grant_generation))");
    batch.execute("CREATE INDEX agent_inbox_pending ON agent_inbox(agent_id,state,lease_until)");
    batch.execute("CREATE TABLE agent_inbox_heads (room_id TEXT NOT NULL, agent_id TEXT NOT NULL, "
                  "version INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(room_id,agent_id))");
    // The run id alone is the key, so one message can have several attempts, even within one lease
    // epoch.
    batch.execute("CREATE TABLE agent_execution_attempts (run_id TEXT PRIMARY KEY, room_id TEXT NOT NULL, "
                  "agent_id TEXT NOT NULL, message_id TEXT NOT NULL, grant_generation INTEGER NOT NULL, "
                  "lease_epoch INTEGER NOT NULL, execution_key TEXT NOT NULL, state TEXT NOT NULL, "
                  "result_json TEXT)");
    // The input hash is stored but is not in the key: the same operation id with other input
    // collides with the first row instead of adding one.
    batch.execute("CREATE TABLE agent_operation_results (principal_scope TEXT NOT NULL, "
                  "operation_id TEXT NOT NULL, input_hash TEXT NOT NULL, result_json TEXT NOT NULL, "
                  "sealed_sensitive_result BLOB, expires_at INTEGER NOT NULL, "
                  "PRIMARY KEY(principal_scope,operation_id))");
}

} // namespace varnesk
