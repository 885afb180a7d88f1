#pragma once
// The fleet's report counts, changed by the difference between an install's
// old tally and its new one. Keys are written in one order (each table's by
// its key) so that concurrent writers never wait on each other in a circle.

#include "reports/install_tally.h"
#include "store/sql_session.h"

namespace vantrel::service {

// Within the caller's write transaction. `old` or `next` may be null: an
// install not yet counted, or one no longer counted.
void ChangeCounts(SqlSession& session, const InstallTally* old, const InstallTally* next);

}  // namespace vantrel::service
