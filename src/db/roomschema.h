#pragma once

namespace varnesk {

class SqliteConnection;

// The room store's file format, version 7, and the steps that bring an older file there. Both
// run inside the caller's exclusive transaction.
namespace roomschema {

constexpr int version = 7;

void create(SqliteConnection &c);
void upgrade(SqliteConnection &c, int oldVersion);

} // namespace roomschema

} // namespace varnesk
