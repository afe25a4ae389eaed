// The view menu builder.
#include "framework/document/ViewMenuBuilder.h"

#include <memory>
#include <new>

#include "platform/Resources.h"

namespace KEPCore {

namespace {
// The longest text a view command takes from a string resource.
constexpr int kMaxResourceText = 255;
}  // namespace

ViewMenuBuilder::ViewMenuBuilder(KEP::CommandList& commands, std::vector<KEPId>& viewClassIds)
    : mCommands(commands), mViewClassIds(viewClassIds) {
  PostCreated();
}

ViewMenuBuilder::~ViewMenuBuilder() = default;

HRESULT ViewMenuBuilder::Execute(IDocViewClass* viewClass) {
  if (viewClass == nullptr) return 0;
  rw::ComPtr<KEP::IOVAString> name;
  viewClass->GetName(rw::GetterAddRefs(name));
  std::uint32_t flags = 0;
  viewClass->GetFlags(&flags);
  if ((flags & IDocViewClass::kListed) == 0) return 0;
  KEP::String text("Window|");
  if (name) text += KEP::String(name.get());
  text += "^VIEWS";
  void* module = nullptr;
  ViewClassResources resources;
  const HRESULT found = viewClass->GetResources(&module, &resources);
  try {
    auto command = std::make_unique<KEP::Command>(mNextIndex, text, KEP::Accelerator{}, rw::BitmapHandle{},
                                                  nullptr, nullptr, nullptr, nullptr, nullptr);
    ++mNextIndex;
    if (IKEPCommand* made = command->Get(); made != nullptr && found != E_NOTIMPL && found != S_FALSE) {
      // The program carries no bitmap resources: a bitmap id finds no bitmap. Text ids are read
      // from the module's string table, at most 255 characters; a missing string is empty.
      if (resources.bitmapId != 0) {
        made->SetBitmap(
            rw::LoadBitmapResource(module, static_cast<std::uint16_t>(resources.bitmapId & 0xFFFF)));
      }
      if (resources.firstTextId != 0)
        made->SetThirdText(KEP::String(module, resources.firstTextId, kMaxResourceText + 1).Chars());
      if (resources.secondTextId != 0)
        made->SetSecondText(KEP::String(module, resources.secondTextId, kMaxResourceText + 1).Chars());
      made->SetGroupTexts(u"", u"VIEWS");
      made->SetAccelerator(resources.accelerator);
    }
    mCommands.Add(std::move(command));
    KEPId id = 0;
    viewClass->GetId(&id);
    mViewClassIds.push_back(id);
  } catch (const std::bad_alloc&) {
    // The view class is left without a command.
  }
  return 0;
}

}  // namespace KEPCore
