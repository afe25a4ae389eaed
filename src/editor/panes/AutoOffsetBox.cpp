// The auto-offset box of the value-range panes.
#include "editor/panes/AutoOffsetBox.h"

#include <QCheckBox>
#include <string>

#include "base/settings/GlobalSettings.h"
#include "editor/models/ValueRangeTableModel.h"
#include "editor/panes/FixtureEditorWidget.h"

void BindAutoOffsetBox(FixtureEditorWidget& pane, QCheckBox& box, ValueRangeTableModel& model,
                       const char* settingKey) {
  // Copied into the lambda, so settingKey need not outlive this call.
  const std::string key(settingKey);
  const bool autoOffset = GlobalSettings::value<bool>(key);
  model.autoOffset = autoOffset;
  box.setChecked(autoOffset);
  // The lambda keeps pane and model by reference, so both must outlive the box; using the box as
  // context ends the connection when the box is destroyed.
  QObject::connect(&box, &QCheckBox::stateChanged, &box, [&pane, &model, key](int state) {
    const bool on = state == Qt::Checked;
    // While detached the model is left alone, but the choice is still stored for the next pane.
    if (!pane.IsDetached()) model.autoOffset = on;
    GlobalSettings::setValue<bool>(key, on);
  });
}
