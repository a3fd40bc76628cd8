#pragma once

// The process-wide verbose flag (one per deliverable): dumps of parameters, datasets and conditions.
void SetToolkitVerbose(bool on);
bool GetToolkitVerbose();
