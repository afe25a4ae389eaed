// The yardstick of the fixture insert benchmarks: a fixture's database rows made beforehand and
// written with bare prepared and bound SQLite statements.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture/FixtureClass.h"
#include "library/LocalFixtureDBImpl.h"

namespace rwbench {

// One row of the wheels table: its name, range_start, range_end, color and vxf_command columns,
// with the attribute's id added only at insert time.
struct RangeRow {
  std::string name;
  int start, end;
  std::int64_t color;
  int command;
};
// One row of the attr table; ranges holds the wheels rows that hang from it, which are inserted
// right after it so that they can take its rowid.
struct AttrRow {
  int type;
  std::string name;
  int channels, coarse, fine, low, high;
  std::vector<RangeRow> ranges;
};
// One row of the modes table: mode is the mode's index within the fixture, ndmx its channel count,
// attributes its attr rows.
struct ModeRow {
  std::string name;
  int mode, ndmx;
  std::vector<AttrRow> attributes;
};
// The rows of one real fixture as the database holds them, for the bare insert.
struct ClassRows {
  std::string name;
  std::string data;  // UTF-8 JSON text
  // Bound to the nmodes column; RowsOf sets it to the definition's mode count, so it equals
  // modes.size().
  int modeCount;
  std::vector<ModeRow> modes;
};

inline std::string Utf8(const KEP::String& text) { return KEP::ToUtf8String(text); }

// Walks the fixture's definition once, ahead of any timing, so that the benchmark times only the
// inserts and not the conversions to UTF-8. Mode by mode and attribute by attribute it copies each
// field the statements bind; an attribute's ranges come from the definition's value list named by
// its reference.
inline ClassRows RowsOf(kel::FixtureClass& fixtureClass, const KEP::String& json) {
  ClassRows rows{Utf8(fixtureClass.name.Text()), Utf8(json),
                 static_cast<int>(fixtureClass.definition.GetNumberOfModes()), {}};
  const kel::FixtureAttributes& definition = fixtureClass.definition;
  for (std::uint32_t m = 0; m < definition.GetNumberOfModes(); ++m) {
    const kel::FixtureModeDefn& mode = definition.GetMode(m);
    ModeRow modeRow{Utf8(mode.GetName()), static_cast<int>(m), mode.GetChannelCount(), {}};
    for (const kel::FixtureAttribute* a : mode.ListAttributes()) {
      AttrRow attrRow{a->GetType(), Utf8(a->GetName()), a->GetNumChannels(), a->GetCourseChan(), a->GetFineChan(),
                      a->GetDmxLow(), a->GetDmxHigh(), {}};
      // An empty reference, or one with no value list in the definition, leaves the attribute with
      // no wheels rows.
      if (a->GetAttrRef().Len() > 0) {
        if (kel::AttributeValues list = definition.FindValueList(a->GetAttrRef())) {
          for (std::uint32_t r = 0; r < list->GetCount(); ++r) {
            const kel::AttrValueRange& range = (*list)[r];
            // The colour is widened to 64 bits to match the sqlite3_bind_int64 that writes it.
            attrRow.ranges.push_back({Utf8(range.GetDescription()), range.GetDmxLow(), range.GetDmxHigh(),
                                      static_cast<std::int64_t>(range.GetColour()), range.GetCommand()});
          }
        }
      }
      modeRow.attributes.push_back(std::move(attrRow));
    }
    rows.modes.push_back(std::move(modeRow));
  }
  return rows;
}

// Any code but OK, DONE (a finished insert) or ROW counts as a failure: the message is printed and
// the process aborts, so a failed insert can never show up as a fast run.
inline void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// Writes the records (record i with the rows of rows[i % rows.size()]) into the database file,
// which holds the schema and the manufacturers, in one transaction with foreign keys on. Called
// with the timing paused; the timing runs only around the inserts and is paused again at the end.
inline void BareInsert(benchmark::State& state, const std::string& path, const std::vector<kel::LocalFixtureRecord>& records,
                       const std::vector<ClassRows>& rowsOf) {
  // References to the caller's vectors, so nothing is copied; both must outlive the call, as the
  // SQLITE_STATIC bindings below also require.
  struct {
    const std::vector<kel::LocalFixtureRecord>& records;
    const std::vector<ClassRows>& rows;
  } d{records, rowsOf};
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db), db);
    // SQLite enforces foreign keys per connection, so they are turned on for this connection; the
    // inserts then pay for whatever key checks the schema declares.
    Check(sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr), db);
    // Each statement is prepared once and reused for every row by binding, stepping and resetting.
    sqlite3_stmt *fixture, *mode, *attr, *wheel;
    sqlite3_prepare_v2(db,
                       "insert into fixture (id, name, guid, flags, manufacturer_id, format, nmodes, version, modver, "
                       "data) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                       -1, &fixture, nullptr);
    sqlite3_prepare_v2(db, "insert into modes (fixture_id, name, mode, ndmx) values (?1, ?2, ?3, ?4)", -1, &mode,
                       nullptr);
    sqlite3_prepare_v2(db,
                       "insert into attr (mode_id, type, name, num_channels, coarse_chan, fine_chan, "
                       "value_range_min, value_range_max) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                       -1, &attr, nullptr);
    sqlite3_prepare_v2(db,
                       "insert into wheels (attr_id, name, range_start, range_end, color, vxf_command) values (?1, "
                       "?2, ?3, ?4, ?5, ?6)",
                       -1, &wheel, nullptr);
    // The GUIDs are converted before the timing resumes, into a vector that is not resized
    // afterwards, because SQLITE_STATIC binds their bytes without copying them.
    std::vector<std::string> guids;
    for (const auto& record : d.records) guids.push_back(Utf8(record.guid));
    // Opening, preparing and converting stay outside the timing; only the transaction is timed.
    state.ResumeTiming();
    // One transaction around all the records, so the rows are committed once instead of once per
    // insert.
    Check(sqlite3_exec(db, "begin", nullptr, nullptr, nullptr), db);
    for (std::size_t i = 0; i < d.records.size(); ++i) {
      const kel::LocalFixtureRecord& record = d.records[i];
      // Records cycle over the prepared fixtures: with 3 ClassRows and 7 records, record 5 takes
      // rows[2].
      const ClassRows& rows = d.rows[i % d.rows.size()];
      sqlite3_bind_int(fixture, 1, record.id);
      sqlite3_bind_text(fixture, 2, rows.name.data(), static_cast<int>(rows.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(fixture, 3, guids[i].data(), static_cast<int>(guids[i].size()), SQLITE_STATIC);
      sqlite3_bind_int(fixture, 4, record.flags);
      sqlite3_bind_int(fixture, 5, record.manufacturerId);
      sqlite3_bind_int(fixture, 6, record.format);
      sqlite3_bind_int(fixture, 7, rows.modeCount);
      sqlite3_bind_int(fixture, 8, record.version);
      sqlite3_bind_int(fixture, 9, record.modVersion);
      // The JSON text goes in as a blob, not as text.
      sqlite3_bind_blob(fixture, 10, rows.data.data(), static_cast<int>(rows.data.size()), SQLITE_STATIC);
      Check(sqlite3_step(fixture), db);
      // Resetting readies the statement for the next record; the old bindings stay, and every one
      // is bound again anyway.
      sqlite3_reset(fixture);
      for (const ModeRow& m : rows.modes) {
        sqlite3_bind_int(mode, 1, record.id);
        sqlite3_bind_text(mode, 2, m.name.data(), static_cast<int>(m.name.size()), SQLITE_STATIC);
        sqlite3_bind_int(mode, 3, m.mode);
        sqlite3_bind_int(mode, 4, m.ndmx);
        Check(sqlite3_step(mode), db);
        sqlite3_reset(mode);
        // The rowid SQLite gave the mode row just inserted. It must be read before any attr insert
        // changes it, and it becomes the mode_id of each attribute below.
        const sqlite3_int64 modeId = sqlite3_last_insert_rowid(db);
        for (const AttrRow& a : m.attributes) {
          sqlite3_bind_int64(attr, 1, modeId);
          sqlite3_bind_int(attr, 2, a.type);
          sqlite3_bind_text(attr, 3, a.name.data(), static_cast<int>(a.name.size()), SQLITE_STATIC);
          sqlite3_bind_int(attr, 4, a.channels);
          sqlite3_bind_int(attr, 5, a.coarse);
          sqlite3_bind_int(attr, 6, a.fine);
          sqlite3_bind_int(attr, 7, a.low);
          sqlite3_bind_int(attr, 8, a.high);
          Check(sqlite3_step(attr), db);
          sqlite3_reset(attr);
          // Likewise the attr row's rowid, which becomes the attr_id of its wheels rows.
          const sqlite3_int64 attrId = sqlite3_last_insert_rowid(db);
          for (const RangeRow& r : a.ranges) {
            sqlite3_bind_int64(wheel, 1, attrId);
            sqlite3_bind_text(wheel, 2, r.name.data(), static_cast<int>(r.name.size()), SQLITE_STATIC);
            sqlite3_bind_int(wheel, 3, r.start);
            sqlite3_bind_int(wheel, 4, r.end);
            sqlite3_bind_int64(wheel, 5, r.color);
            sqlite3_bind_int(wheel, 6, r.command);
            Check(sqlite3_step(wheel), db);
            sqlite3_reset(wheel);
          }
        }
      }
    }
    Check(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), db);
  // Paused again so that finalizing and closing are not timed.
  state.PauseTiming();
  // Every statement is finalized before the close, since sqlite3_close will not close a connection
  // that still has unfinalized statements.
  for (sqlite3_stmt* s : {fixture, mode, attr, wheel}) sqlite3_finalize(s);
  sqlite3_close(db);
}

}  // namespace rwbench
