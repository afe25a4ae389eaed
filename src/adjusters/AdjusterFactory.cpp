// Adjuster classes and the factory.
#include "adjusters/AdjusterFactory.h"

#include <type_traits>

#include "adjusters/AdjusterText.h"
#include "adjusters/DoubleAdjuster.h"
#include "adjusters/IntAdjuster.h"
#include "adjusters/StringAdjuster.h"

AdjusterClassBase::AdjusterClassBase(const char* tag, KEPId classId) : mTag(tag), mClassId(classId) {}

HRESULT AdjusterClassBase::GetTag(KEP::IOVAString** tag) { return Adjuster::GiveText(mTag, tag); }

HRESULT AdjusterClassBase::GetClassId(KEPId* classId) {
  if (classId == nullptr) return E_POINTER;
  *classId = mClassId;
  return S_OK;
}

template <class T>
Adjuster* AdjusterClass<T>::MakeAdjuster(KEPId id, std::uint32_t eventCode) {
  // ADJ::Bool takes one more constructor argument than the other types, so it gets its own branch.
  // if constexpr keeps the three-argument call from being instantiated for it.
  if constexpr (std::is_same_v<T, ADJ::Bool>) {
    return new ADJ::Bool(kLifetimeSelfCounted, id, eventCode, false);
  } else {
    return new T(kLifetimeSelfCounted, id, eventCode);
  }
}

template class AdjusterClass<ADJ::StringAdjuster>;
template class AdjusterClass<ADJ::Int>;
template class AdjusterClass<ADJ::Double>;
template class AdjusterClass<ADJ::Bool>;
template class AdjusterClass<ADJ::NInt>;

// Each class starts with one reference, held by the temporary ComPtr until the end of its
// statement. RegisterClass stores the class in its maps, so the class lives on in the factory.
AdjusterFactory::AdjusterFactory() {
  RegisterClass(rw::ComPtr<IAdjusterClass>(AdjusterClass<ADJ::StringAdjuster>::Create()).get());
  RegisterClass(rw::ComPtr<IAdjusterClass>(AdjusterClass<ADJ::Int>::Create()).get());
  RegisterClass(rw::ComPtr<IAdjusterClass>(AdjusterClass<ADJ::Double>::Create()).get());
  RegisterClass(rw::ComPtr<IAdjusterClass>(AdjusterClass<ADJ::Bool>::Create()).get());
  RegisterClass(rw::ComPtr<IAdjusterClass>(AdjusterClass<ADJ::NInt>::Create()).get());
}

HRESULT AdjusterFactory::CreateByClassId(KEPId classId, std::uint32_t flags, KEPId id,
                                         std::uint32_t eventCode, IAdjuster** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const auto found = mById.find(classId);
  if (found == mById.end()) return E_FAIL;
  // The class's HRESULT is not looked at; success is judged only by whether an adjuster came back.
  found->second->CreateAdjuster(flags, id, eventCode, out);
  return *out != nullptr ? S_OK : S_FALSE;
}

HRESULT AdjusterFactory::CreateFromText(KEP::IOVAString* text, std::uint32_t flags, KEPId id,
                                        IAdjuster** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  KEP::String tag;
  KEP::String arguments;
  ParseAdjusterText(KEP::String(text), tag, arguments);
  const auto found = mByTag.find(tag);
  if (found == mByTag.end()) return E_FAIL;
  // The id is passed as both the adjuster's id and its event code.
  found->second->CreateAdjuster(flags, id, id, out);
  if (*out == nullptr) return S_FALSE;
  if (arguments.Len() > 0) {
    // The parameter text is handed over only when it is non-empty. params adopts the reference
    // that GetInterface returns and releases it when the block ends.
    rw::ComPtr<KEP::IOVAString> params(rw::AdoptRef(arguments.GetInterface()));
    (*out)->SetParamsText(params.get());
  }
  return S_OK;
}

HRESULT AdjusterFactory::RegisterClass(IAdjusterClass* adjusterClass) {
  if (adjusterClass == nullptr) return E_FAIL;
  KEP::IOVAString* tagText = nullptr;
  adjusterClass->GetTag(&tagText);
  KEP::String tag;
  tag.Attach(tagText);
  // The tag is checked before either map changes, so a duplicate tag leaves both maps untouched.
  // The class id is not checked, so a second class with a known id replaces the first in mById
  // while both stay in mByTag.
  if (mByTag.count(tag) != 0) return E_FAIL;
  mByTag.emplace(tag, adjusterClass);
  KEPId classId = 0;
  adjusterClass->GetClassId(&classId);
  mById[classId] = adjusterClass;
  return S_OK;
}
