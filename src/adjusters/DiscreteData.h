// ADJ::DiscreteData: a shared list of named values that discrete adjusters choose from.
#pragma once

#include <cstdint>
#include <vector>

#include "base/util/RefCount.h"
#include "kep/string/KEPString.h"

namespace ADJ {

// Item i is name i with value i. Shared by reference count (utl::RefPtr); used on the GUI thread.
class DiscreteData : public utl::RefCount {
 public:
  DiscreteData() = default;

  // Appends one item; the 8-bit name is read in the ANSI code page.
  void Add(const char* name, std::int32_t value);
  void Add(const KEP::String& name, std::int32_t value);
  std::int32_t Count() const { return static_cast<std::int32_t>(mValues.size()); }
  // The first index whose name equals the text ignoring case, else -1.
  std::int32_t IndexOfName(const KEP::String& name) const;
  // The first index with the value, else -1.
  std::int32_t IndexOfValue(std::int32_t value) const;
  // The value at an index; an index outside the list is reported and gives 0.
  std::int32_t ValueAt(std::int32_t index) const;
  // Value and name at an index; an index outside the list is reported and gives 0 and the empty
  // text.
  void ItemAt(std::int32_t index, std::int32_t& value, KEP::String& name) const;
  // The name at an index, or the empty text for an index outside the list.
  KEP::String NameAt(std::int32_t index) const;
  void Clear();

 protected:
  ~DiscreteData() override = default;

 private:
  bool Contains(std::int32_t index) const { return index >= 0 && index < Count(); }

  std::vector<KEP::String> mNames;
  std::vector<std::int32_t> mValues;
};

}  // namespace ADJ
