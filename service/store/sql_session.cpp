#include "store/sql_session.h"

#include <charconv>

namespace vantrel::service {

std::int64_t SqlRows::Integer(std::size_t row, std::size_t column) const {
  const auto& text = rows_[row][column];
  if (!text) return 0;
  std::int64_t value = 0;
  std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

WriteTransaction::~WriteTransaction() {
  if (!open_) return;
  try {
    session_.EndWrite(false);
  } catch (const DatabaseError&) {
    // A lost connection has rolled back already.
  }
}

ScopedLock::~ScopedLock() {
  try {
    session_.Unlock(lock_);
  } catch (const DatabaseError&) {
    // A lost connection has released it.
  }
}

void WriteTransaction::Commit() {
  open_ = false;
  session_.EndWrite(true);
}

}  // namespace vantrel::service
