// KEPCore::ViewMenuBuilder: builds a root document class's view commands, one "Window|" command
// per view class that asks to be listed, when the class's registration is complete.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/command/Command.h"
#include "framework/document/DocumentInterfaces.h"
#include "kep/core/ObjectDiags.h"
#include "platform/ComObject.h"

namespace KEPCore {

class ViewMenuBuilder : public rw::ComObjectRootEx<rw::SingleThreadModel>,
                        public IViewClassAction,
                        public KEPObjectDiags {
 public:
  // Adds a command for the view class when its flag bit 1 is set (the command's handler code is its
  // index, counted from 0 per builder) and records the view class's id beside it. Always 0, so
  // that every view class is visited.
  HRESULT Execute(IDocViewClass* viewClass) override;

 protected:
  // Neither the list nor the ids are held; both outlive the builder.
  ViewMenuBuilder(KEP::CommandList& commands, std::vector<KEPId>& viewClassIds);
  ~ViewMenuBuilder() override;
  static auto InterfaceMap() { return rw::InterfaceMapOf<ViewMenuBuilder, IViewClassAction>(); }

 private:
  KEP::CommandList& mCommands;
  std::vector<KEPId>& mViewClassIds;
  std::uint16_t mNextIndex = 0;
};

}  // namespace KEPCore
