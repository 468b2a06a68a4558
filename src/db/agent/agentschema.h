#pragma once

namespace varnesk {

class SqlBatch;

// Appends the agent tables and their indexes (fourteen statements) to a batch. They belong to
// the stored format; no operation reads or writes them.
void addAgentSchema(SqlBatch &batch);

} // namespace varnesk
