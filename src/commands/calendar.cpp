/*
 * Keeps calendars, events and undo records in three SQLite tables and answers the commands over
 * them. A command decodes its arguments, obtains the pool, through write_access when it writes,
 * and runs a plain function on one connection, whose error text becomes the rejection. An event is
 * stored as one serialized body, with its calendar and revision repeated in columns. A change
 * therefore reads the body, edits the record in memory and stores it under a test of the revision.
 * A deletion keeps the earlier body under a token, which undo_delete later spends. Once a write is
 * stored, its command emits the change notice.
 */
#include "commands/calendar.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "commands/access.h"
#include "commands/pooled.h"
#include "json/build.h"
#include "models/calendar/local_time.h"
#include "models/calendar/query.h"
#include "models/calendar/records.h"
#include "models/calendar/recurrence.h"
#include "models/calendar/text.h"
#include "models/calendar/validation.h"
#include "runtime/diagnostics.h"

namespace quillet::json {

// The record arguments read as the calendar records' own readers read them.
template <>
struct Decode<calendar::Calendar> {
  static Decoded<calendar::Calendar> from(const Json& v) { return calendar::read_calendar(v); }
};
template <>
struct Decode<calendar::EventData> {
  static Decoded<calendar::EventData> from(const Json& v) { return calendar::read_event_data(v); }
};

}  // namespace quillet::json

namespace quillet::commands {
namespace {

using calendar::Calendar;
using calendar::CalendarEvent;
using calendar::Code;
using calendar::code_text;
using calendar::EventData;

// A step's failure is the rejection text itself.
template <class T = void>
using Step = std::expected<T, std::string>;

// The accepted colour names, compared exactly: "blue" passes and "Blue" is refused.
constexpr std::array<std::string_view, 5> kColors = {"orange", "green", "blue", "purple", "rose"};
constexpr size_t kMaxCalendarNameChars = 80;
// The one id whose calendar may have an empty name. A new calendar still has an empty id when its
// name is checked, so it needs a name.
constexpr const char* kDefaultCalendar = "default";

std::unexpected<std::string> reject(Code code) {
  return std::unexpected(std::string(code_text(code)));
}

// Writes the storage diagnostic and gives the rejection "storage".
std::string storage_error(std::string_view detail) {
  diagnostic("캘린더 저장소 오류: " + std::string(detail));
  return std::string(code_text(Code::kStorage));
}

// Maps a pool error as a failed statement is mapped. query_calendar calls it when acquire fails;
// the other commands hand it to on_connection_or.
std::string pool_storage_error(const Error& error) { return storage_error(error.message); }

// Runs after the write is stored, so an exception from the event is logged and dropped. Passing it
// on would report a saved change as failed.
void emit_calendar_changed(shell::App& app) {
  try {
    app.events().emit("calendar:changed", nullptr);
  } catch (const std::exception& e) {
    diagnostic("캘린더 변경 통지 실패: " + std::string(e.what()));
  }
}

// A version 4, variant 1 UUID from the system's random source, lowercase and hyphenated.
Step<std::string> new_uuid() {
  std::array<unsigned char, 16> bytes{};
  size_t filled = 0;
  // getrandom may give fewer bytes than asked, so each round continues from what is already
  // filled.
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      // A signal interrupted the call before it gave any bytes; ask again for the same range.
      if (errno == EINTR) continue;
      return std::unexpected(
          storage_error(std::string("random source failed: ") + std::strerror(errno)));
    }
    filled += static_cast<size_t>(got);
  }
  // The high four bits become 4, the version, and the low four stay random: 0xB7 becomes 0x47.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  // The top two bits become binary 10, the variant, and the other six stay random: 0x12 becomes
  // 0x92, 0xFF becomes 0xBF.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 group the digits 8-4-4-4-12: 32 digits and 4 hyphens
    // fill the 36 characters reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0xF]);
  }
  return out;
}

// The types follow the column order of the SELECT in list_calendar_rows, and both must change
// together. The error is returned unlogged because the caller passes it to storage_error, which
// keeps it to one diagnostic line.
Step<Calendar> read_calendar_row(const db::Row& row) {
  auto values = row.read<std::string, std::string, std::string, bool>();
  if (!values) return std::unexpected(values.error().message);
  auto& [id, name, color, visible] = *values;
  return Calendar{std::move(id), std::move(name), std::move(color), visible};
}

// Ordering by rowid keeps a calendar in its place when it is renamed or recoloured. One unreadable
// row fails the whole list, and an empty table gives an empty list.
Step<std::vector<Calendar>> list_calendar_rows(db::Connection& c) {
  auto stmt = c.prepare("SELECT id, name, color, visible FROM calendars ORDER BY rowid");
  if (!stmt) return std::unexpected(storage_error(stmt.error().message));
  std::vector<Calendar> out;
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(storage_error(more.error().message));
    if (!*more) return out;
    auto calendar = read_calendar_row(stmt->row());
    if (!calendar) return std::unexpected(storage_error(calendar.error()));
    out.push_back(std::move(*calendar));
  }
}

// An unknown id and a row marked deleted both answer not found. A body that cannot be parsed is a
// storage failure instead, since the row exists but its content is unusable.
Step<CalendarEvent> load_calendar_item_body(db::Connection& c, const std::string& id) {
  auto body = c.fetch_optional<std::string>(
      "SELECT body FROM calendar_items WHERE id = ? AND deleted = 0", id);
  if (!body) return std::unexpected(storage_error(body.error().message));
  if (!*body) return reject(Code::kNotFound);
  auto event = calendar::parse_calendar_event(**body);
  if (!event) return std::unexpected(storage_error(event.error()));
  return std::move(*event);
}

// Adding one to the largest int64_t would be undefined behaviour, so that revision is refused
// before the sum.
Step<int64_t> next_revision(int64_t revision) {
  if (revision == std::numeric_limits<int64_t>::max()) {
    return std::unexpected(
        storage_error("event revision " + std::to_string(revision) + " cannot be raised"));
  }
  return revision + 1;
}

AnswerJson calendar_list_json(const std::vector<Calendar>& calendars) {
  AnswerJson out = json::array_of(calendars.size());
  for (const Calendar& c : calendars) json::push(out, calendar::to_json_value(c));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Database work of each command, as plain functions on one connection.

Step<Calendar> store_calendar(db::Connection& c, Calendar calendar) {
  // Trimming comes first so that the checks see the text that will be stored. A name made of white
  // space becomes empty here and is then refused, except for the default calendar.
  calendar.name = std::string(calendar::trim_white_space(calendar.name));
  if (calendar.name.empty() && calendar.id != kDefaultCalendar)
    return reject(Code::kInvalidCalendar);
  // The limit counts code points, not bytes: 80 precomposed Korean syllables fit, though they take
  // 240 bytes in UTF-8.
  if (calendar::code_point_count(calendar.name) > kMaxCalendarNameChars)
    return reject(Code::kInvalidCalendar);
  if (std::find(kColors.begin(), kColors.end(), calendar.color) == kColors.end()) {
    return reject(Code::kInvalidCalendar);
  }
  // An id means update and an empty id means create. An update does not fall back to inserting.
  if (!calendar.id.empty()) {
    auto done = c.execute("UPDATE calendars SET name = ?, color = ?, visible = ? WHERE id = ?",
                          calendar.name, calendar.color, calendar.visible, calendar.id);
    if (!done) return std::unexpected(storage_error(done.error().message));
    // SQLite counts the rows matched, even when the values stay the same, so saving an unchanged
    // calendar passes and zero means that the id is unknown.
    if (done->rows_affected != 1) return reject(Code::kNotFound);
    return calendar;
  }
  auto id = new_uuid();
  if (!id) return std::unexpected(id.error());
  calendar.id = std::move(*id);
  auto done = c.execute("INSERT INTO calendars(id, name, color, visible) VALUES (?, ?, ?, ?)",
                        calendar.id, calendar.name, calendar.color, calendar.visible);
  if (!done) return std::unexpected(storage_error(done.error().message));
  return calendar;
}

struct QueryArgs {
  std::string from;
  std::string to;
  std::string time_zone;
  std::string search;
};

// The window, zone and search length, checked before the database is touched.
Step<calendar::QueryWindow> check_query(const QueryArgs& args) {
  auto from = calendar::parse_event_date(args.from);
  if (!from) return reject(from.error());
  auto to = calendar::parse_event_date(args.to);
  if (!to) return reject(to.error());
  // The dates are day numbers, so their difference times 86,400 is the window in seconds: from the
  // 1st to the 8th is 7 days, or 604,800. Equal or reversed dates are refused before the length is
  // looked at.
  if (*to <= *from || (*to - *from) * 86'400 > calendar::kMaxWindowSeconds)
    return reject(Code::kInvalidRange);
  auto zone = calendar::lookup_zone(args.time_zone);
  if (!zone) return reject(Code::kInvalidTimeZone);
  if (calendar::code_point_count(args.search) > calendar::kMaxSearchChars)
    return reject(Code::kInvalidText);
  return calendar::QueryWindow{*from, *to, *zone};
}

// Takes the connection by value so that it can release it partway. The bodies are loaded without a
// date filter because start and recurrence lie inside the serialized text; collect_occurrences
// gets the window and does the selecting.
Step<calendar::QueryAnswer> run_query(db::PooledConnection conn,
                                      const calendar::QueryWindow& window,
                                      std::string_view search) {
  auto bodies = conn->fetch_all<std::string>("SELECT body FROM calendar_items WHERE deleted = 0");
  if (!bodies) return std::unexpected(storage_error(bodies.error().message));
  auto calendars = list_calendar_rows(*conn);
  if (!calendars) return std::unexpected(calendars.error());
  // The expansion needs no connection; give it back to the pool first.
  conn.release();

  // Hidden calendars are left out here: their ids are not passed on to the expansion.
  std::vector<std::string> visible;
  for (const Calendar& c : *calendars) {
    if (c.visible) visible.push_back(c.id);
  }
  auto occurrences =
      calendar::collect_occurrences(*bodies, visible, window, calendar::search_needle(search));
  if (!occurrences) {
    // A storage failure has a detail worth logging, and the caller sees just "storage". Other
    // codes go to the caller as they are, with no diagnostic.
    if (occurrences.error().code == Code::kStorage)
      return std::unexpected(storage_error(occurrences.error().detail));
    return reject(occurrences.error().code);
  }
  return std::move(*occurrences);
}

// No id means a new event. With an id, revision is the one the caller last saw, and original, when
// given, is the start of the single occurrence to change instead of the whole event.
struct SaveEventArgs {
  std::optional<std::string> id;
  int64_t revision = 0;
  EventData data;
  std::optional<std::string> original;
};

// Creates an event, replaces the data of a stored one, or overrides one occurrence. The read and
// the write are separate statements, so the revision is tested twice: on the loaded record, and
// again in the UPDATE.
Step<CalendarEvent> store_event(db::Connection& c, SaveEventArgs args) {
  args.data.title = std::string(calendar::trim_white_space(args.data.title));
  if (auto valid = calendar::validate_event_data(args.data); !valid) return reject(valid.error());

  // Checked for all three kinds of save, so an occurrence's override must also name an existing
  // calendar. COUNT gives a row even when nothing matches, which is why zero is tested separately.
  auto calendars =
      c.fetch_one<int64_t>("SELECT COUNT(*) FROM calendars WHERE id = ?", args.data.calendar_id);
  if (!calendars) return std::unexpected(storage_error(calendars.error().message));
  if (*calendars == 0) return reject(Code::kInvalidCalendar);

  CalendarEvent record;
  const bool creating = !args.id.has_value();
  if (creating) {
    // An event that is not stored yet has no occurrences to override.
    if (args.original) return reject(Code::kInvalidOccurrence);
    auto id = new_uuid();
    if (!id) return std::unexpected(id.error());
    record = CalendarEvent{std::move(*id), 1, std::move(args.data), {}};
  } else {
    auto stored = load_calendar_item_body(c, *args.id);
    if (!stored) return std::unexpected(stored.error());
    // Two callers read revision 3 and the first saves, making it 4. The second still sends 3 and
    // is refused here, so it cannot overwrite the first one's change.
    if (stored->revision != args.revision) return reject(Code::kConflict);
    auto revision = next_revision(stored->revision);
    if (!revision) return std::unexpected(revision.error());
    record = std::move(*stored);
    if (!args.original) {
      // A change of what places the occurrences makes the old exceptions meaningless.
      const EventData& old = record.data;
      // A change of title alone keeps the exceptions. The comparison must come before the new data
      // is moved in, because old refers to record.data.
      if (old.start != args.data.start || old.all_day != args.data.all_day ||
          old.time_zone != args.data.time_zone || old.recurrence != args.data.recurrence) {
        record.exceptions.clear();
      }
      record.data = std::move(args.data);
    } else {
      if (auto occurrence = calendar::validate_occurrence(record, *args.original); !occurrence) {
        return reject(occurrence.error());
      }
      // The override stands for one occurrence, so it must not carry a repeat rule of its own.
      args.data.recurrence.reset();
      // An earlier exception for the same start is removed first, so that editing an occurrence
      // twice leaves one exception for it, the latest.
      std::erase_if(record.exceptions, [&](const calendar::Exception& e) {
        return e.original_start == *args.original;
      });
      record.exceptions.push_back(calendar::Exception{*args.original, std::move(args.data)});
    }
    record.revision = *revision;
  }

  // Serialized after the revision is set, so that the body and the revision column agree. A new
  // record has revision 1, as the INSERT writes.
  const std::string body = calendar::serialize_calendar_event(record);
  if (creating) {
    auto done =
        c.execute("INSERT INTO calendar_items(id, calendar_id, body, revision) VALUES (?, ?, ?, 1)",
                  record.id, record.data.calendar_id, body);
    if (!done) return std::unexpected(storage_error(done.error().message));
  } else {
    // The calendar column follows the event's own data. When one occurrence is overridden, its
    // calendar stays within the exception and the column keeps the series' calendar.
    auto done = c.execute(
        "UPDATE calendar_items SET calendar_id = ?, body = ?, revision = ? WHERE id = ? AND "
        "revision = ? AND deleted = 0",
        record.data.calendar_id, body, record.revision, record.id, args.revision);
    if (!done) return std::unexpected(storage_error(done.error().message));
    // The row was there when it was loaded, so no match means that another write changed or
    // deleted it in between.
    if (done->rows_affected != 1) return reject(Code::kConflict);
  }
  return record;
}

struct DeleteEventArgs {
  std::string id;
  int64_t revision = 0;
  std::optional<std::string> original;
};

// Removes a whole event or one occurrence and answers the undo token. In both cases the undo
// record holds the full earlier body, so undo_delete need not know which it was.
Step<std::string> delete_event(db::Connection& c, const DeleteEventArgs& args) {
  auto stored = load_calendar_item_body(c, args.id);
  if (!stored) return std::unexpected(stored.error());
  if (stored->revision != args.revision) return reject(Code::kConflict);
  // Taken before the record is moved and edited below; this is the text that an undo brings back.
  const std::string undo_body = calendar::serialize_calendar_event(*stored);

  CalendarEvent record = std::move(*stored);
  bool deleted = true;
  if (args.original) {
    if (auto occurrence = calendar::validate_occurrence(record, *args.original); !occurrence) {
      return reject(occurrence.error());
    }
    std::erase_if(record.exceptions,
                  [&](const calendar::Exception& e) { return e.original_start == *args.original; });
    // An exception without data marks the occurrence as removed. The row itself stays live, hence
    // deleted is false.
    record.exceptions.push_back(calendar::Exception{*args.original, std::nullopt});
    deleted = false;
  }
  auto revision = next_revision(record.revision);
  if (!revision) return std::unexpected(revision.error());
  record.revision = *revision;
  const std::string body = calendar::serialize_calendar_event(record);
  auto token = new_uuid();
  if (!token) return std::unexpected(token.error());

  // The changed row and its undo record must be stored together, or an event could be deleted with
  // no way to restore it. The new body and token are prepared beforehand, which keeps the
  // transaction short.
  auto tx = db::Transaction::begin_write(c);
  if (!tx) return std::unexpected(storage_error(tx.error().message));
  auto updated = c.execute(
      "UPDATE calendar_items SET body = ?, revision = ?, deleted = ? WHERE id = ? AND revision = ? "
      "AND deleted = 0",
      body, record.revision, deleted, args.id, args.revision);
  if (!updated) return std::unexpected(storage_error(updated.error().message));
  if (updated->rows_affected != 1) return reject(Code::kConflict);
  // Each deletion also clears out undo records older than a day. undo_delete tests the age itself,
  // since an expired record stays until the next deletion.
  auto purged = c.execute("DELETE FROM calendar_undo WHERE created_at < datetime('now', '-1 day')");
  if (!purged) return std::unexpected(storage_error(purged.error().message));
  // The body is the earlier one, but the revision is the raised one. Deleting at revision 3 stores
  // 4 here, which is what the row must still have when it is undone.
  auto kept =
      c.execute("INSERT INTO calendar_undo(token, event_id, body, revision) VALUES (?, ?, ?, ?)",
                *token, args.id, undo_body, record.revision);
  if (!kept) return std::unexpected(storage_error(kept.error().message));
  if (auto committed = tx->commit(); !committed)
    return std::unexpected(storage_error(committed.error().message));
  return std::move(*token);
}

Step<> undo_delete(db::Connection& c, const std::string& token) {
  auto tx = db::Transaction::begin_write(c);
  if (!tx) return std::unexpected(storage_error(tx.error().message));
  auto row = c.fetch_optional<std::string, int64_t>(
      "SELECT body, revision FROM calendar_undo WHERE token = ? AND created_at >= datetime('now', "
      "'-1 day')",
      token);
  if (!row) return std::unexpected(storage_error(row.error().message));
  if (!*row) return reject(Code::kNotFound);
  // The two revisions differ: after a deletion at 3 the body says 3 and undo_revision is 4. The
  // restored event gets 5, above both, so a caller still holding 3 or 4 meets a conflict rather
  // than overwriting it.
  auto& [stored_body, undo_revision] = **row;
  auto record = calendar::parse_calendar_event(stored_body);
  if (!record) return std::unexpected(storage_error(record.error()));
  auto revision = next_revision(undo_revision);
  if (!revision) return std::unexpected(revision.error());
  record->revision = *revision;
  const std::string body = calendar::serialize_calendar_event(*record);
  // There is no test of deleted, because the row is still live when one occurrence was removed. A
  // later save has raised the revision, so the undo then matches nothing and answers a conflict
  // instead of discarding that save.
  auto restored = c.execute(
      "UPDATE calendar_items SET body = ?, revision = ?, deleted = 0 WHERE id = ? AND revision = ?",
      body, record->revision, record->id, undo_revision);
  if (!restored) return std::unexpected(storage_error(restored.error().message));
  if (restored->rows_affected != 1) return reject(Code::kConflict);
  // The token works once. Its removal is committed together with the restored row.
  auto used = c.execute("DELETE FROM calendar_undo WHERE token = ?", token);
  if (!used) return std::unexpected(storage_error(used.error().message));
  if (auto committed = tx->commit(); !committed)
    return std::unexpected(storage_error(committed.error().message));
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Commands: each decodes, takes what it needs and calls the plain function above.

rt::Task<Answer> list_calendars(Call call) {
  const auto pool = CO_TRY(call.require<db::DbPool>("pool"));
  auto listed = co_await on_connection_or(*pool, pool_storage_error, list_calendar_rows);
  const auto calendars = CO_TRY(listed);
  co_return calendar_list_json(calendars);
}

rt::Task<Answer> save_calendar(Call call) {
  auto calendar_arg = CO_TRY(call.args().get<Calendar>("calendar"));
  auto granted = co_await write_access(call);
  // access stays a named local so that what it holds lasts until the coroutine ends, past the
  // change notice.
  const auto access = CO_TRY(granted);
  auto saved = co_await on_connection_or(*access.pool, pool_storage_error, store_calendar,
                                         std::move(calendar_arg));
  const auto stored = CO_TRY(saved);
  emit_calendar_changed(*call.app);
  co_return calendar::to_json_value(stored);
}

rt::Task<Answer> query_calendar(Call call) {
  const auto args = call.args();
  auto from = CO_TRY(args.get<std::string>("from"));
  auto to = CO_TRY(args.get<std::string>("to"));
  auto time_zone = CO_TRY(args.get<std::string>("timeZone"));
  auto search = CO_TRY(args.get<std::string>("search"));
  const auto pool = CO_TRY(call.require<db::DbPool>("pool"));

  const QueryArgs query{std::move(from), std::move(to), std::move(time_zone), std::move(search)};
  const auto window = CO_TRY(check_query(query));
  // The connection is acquired here rather than through on_connection_or because run_query takes
  // ownership of it. The arguments have been checked by now, so a bad query does not wait for a
  // connection.
  auto acquired = co_await pool->acquire();
  if (!acquired) co_return std::unexpected(pool_storage_error(acquired.error()));
  const auto occurrences = CO_TRY(run_query(std::move(*acquired), window, query.search));
  AnswerJson out = json::array_of(occurrences.occurrences.size());
  for (const auto& o : occurrences.occurrences) json::push(out, calendar::to_json_value(o));
  co_return out;
}

rt::Task<Answer> get_calendar_event(Call call) {
  auto id = CO_TRY(call.args().get<std::string>("id"));
  const auto pool = CO_TRY(call.require<db::DbPool>("pool"));
  auto loaded =
      co_await on_connection_or(*pool, pool_storage_error, load_calendar_item_body, std::move(id));
  const auto event = CO_TRY(loaded);
  co_return calendar::to_json_value(event);
}

rt::Task<Answer> save_calendar_event(Call call) {
  const auto args = call.args();
  auto id = CO_TRY(args.get<std::optional<std::string>>("id"));
  // Decoded for new events too, although store_event compares it just for stored ones.
  const auto revision = CO_TRY(args.get<int64_t>("revision"));
  auto data = CO_TRY(args.get<EventData>("data"));
  auto original = CO_TRY(args.get<std::optional<std::string>>("original"));

  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);
  SaveEventArgs save{std::move(id), revision, std::move(data), std::move(original)};
  auto saved =
      co_await on_connection_or(*access.pool, pool_storage_error, store_event, std::move(save));
  const auto stored = CO_TRY(saved);
  emit_calendar_changed(*call.app);
  co_return calendar::to_json_value(stored);
}

rt::Task<Answer> delete_calendar_event(Call call) {
  const auto args = call.args();
  auto id = CO_TRY(args.get<std::string>("id"));
  const auto revision = CO_TRY(args.get<int64_t>("revision"));
  auto original = CO_TRY(args.get<std::optional<std::string>>("original"));

  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);
  DeleteEventArgs removal{std::move(id), revision, std::move(original)};
  auto deleted =
      co_await on_connection_or(*access.pool, pool_storage_error, delete_event, std::move(removal));
  const auto token = CO_TRY(deleted);
  emit_calendar_changed(*call.app);
  // The token is the argument that undo_calendar_delete expects, and it stays usable for one day.
  co_return AnswerJson(token);
}

rt::Task<Answer> undo_calendar_delete(Call call) {
  auto token = CO_TRY(call.args().get<std::string>("token"));
  auto granted = co_await write_access(call);
  const auto access = CO_TRY(granted);
  auto undone =
      co_await on_connection_or(*access.pool, pool_storage_error, undo_delete, std::move(token));
  CO_TRY(undone);
  emit_calendar_changed(*call.app);
  co_return AnswerJson(nullptr);
}

}  // namespace quillet::commands
