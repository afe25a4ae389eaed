// The auto-offset box of the panes over a value-range table (attribute values, wheel slots).
#pragma once

class FixtureEditorWidget;
class QCheckBox;
class ValueRangeTableModel;

// The box and the model take the setting stored under the key; from then on a toggle of the box
// sets the model's auto offset (while the pane holds its data) and stores the setting.
void BindAutoOffsetBox(FixtureEditorWidget& pane, QCheckBox& box, ValueRangeTableModel& model,
                       const char* settingKey);
