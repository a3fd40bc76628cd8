#pragma once

// Routes the DICOM library's own diagnostics into this deliverable's Logger.
// Installed once per process; idempotent.
void InstallLibraryDiagnostics();

// The "network diagnostics" switch: the dcmtk.dcmnet logger's level.
void SetNetworkDiagnostics(bool on);
bool GetNetworkDiagnostics();
