#pragma once
// The service's tables, brought up to date by numbered migrations that run at
// start in one transaction. A database of a release before schema versions is
// version 0 and is migrated like any other.

#include "store/sql_session.h"

namespace vantrel::service {

inline constexpr int kSchemaVersion = 6;

// Applies the migrations the database lacks; throws DatabaseError when it
// cannot, or when the database was written by a newer release.
void MigrateSchema(SqlSession& session);
// The database's version, 0 when it has none yet.
int SchemaVersion(SqlSession& session);

}  // namespace vantrel::service
