// The questions of a map send (TMapSendWorkflow) asked with the
// application's dialogs: the demote options for a map split by gear, the
// position picker in target mode for a single-position map file, and
// yes/no questions through TQuestions for overwriting an occupied position
// and for sending without the backup that could not be written. The map
// editor hands them to its send workflow.
#pragma once

#include "map/transfer/mapsendworkflow.h"

class QWidget;

// The dialogs are owned by `owner` (the main window; may be null).
TMapSendQuestions MapSendQuestions(QWidget* owner);
