// The fixture file readers: one per file kind (VXF exchange XML, fixture JSON, native ".twfix"),
// each turning a file into fixture classes through the fixture model.
#pragma once

#include <QString>
#include <optional>
#include <ostream>

#include "base/util/COMArray.h"
#include "fixture/FixtureClass.h"
#include "platform/ReadResult.h"

namespace kel {

using FixtureClassArray = utl::InterfaceArray<IFixtureClass>;

class FixtureReader {
 public:
  virtual ~FixtureReader() = default;
  // The classes read from the file, one reference each. When the file gives none (or, for VXF,
  // not every fixture of it gave a class) `failure` says why.
  virtual FixtureClassArray Read(const QString& path, std::optional<rw::ReadFailure>& failure) = 0;
  // Read without the reason.
  FixtureClassArray Read(const QString& path);
};

// VXF files: every "Fixture" element is converted; the log gets the path, then one result text
// per element.
class VXFFixtureReader : public FixtureReader {
 public:
  explicit VXFFixtureReader(std::ostream& log) : mLog(&log) {}
  using FixtureReader::Read;
  FixtureClassArray Read(const QString& path, std::optional<rw::ReadFailure>& failure) override;

  // Writes the path and ", " to the log, then per "Fixture" element its result ("OK", "ERROR",
  // the converter's text or "Unsupported Fixture") and "\r\n", and appends each class made to
  // `classes`. True when every element gave a class; false, with the reason in `failure` when
  // given, when one did not or the file cannot be read or parsed.
  static bool ReadFile(const QString& path, std::ostream& log, FixtureClassArray& classes,
                       rw::ReadFailure* failure = nullptr);

 private:
  std::ostream* mLog;
};

// Fixture JSON files (".json").
class JsonFixtureReader : public FixtureReader {
 public:
  using FixtureReader::Read;
  FixtureClassArray Read(const QString& path, std::optional<rw::ReadFailure>& failure) override;
  // A new class, or the reason the file was refused (see FixtureClassFromJsonFile).
  static rw::ReadResult<FixtureClass> ReadFile(const QString& path);
};

// Native fixture files (".twfix").
class TWFIXFixtureReader : public FixtureReader {
 public:
  using FixtureReader::Read;
  FixtureClassArray Read(const QString& path, std::optional<rw::ReadFailure>& failure) override;
  // A new class, or the reason the file was refused (see LoadTwfixFile).
  static rw::ReadResult<FixtureClass> ReadFile(const QString& path);
};

// The single-class form of the native reader.
rw::ReadResult<FixtureClass> ReadTwfixFixtureClass(const QString& path);

}  // namespace kel
