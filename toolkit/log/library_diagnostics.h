#pragma once

// Routes the DICOM library's own diagnostics into this deliverable's Logger.
// Installed once per process; idempotent.
void InstallLibraryDiagnostics();

// The "network diagnostics" switch: the dcmtk.dcmnet logger's level.
void SetNetworkDiagnostics(bool on);
bool GetNetworkDiagnostics();

// Only the library's switch, shared by the whole process: its lines go wherever the deliverable that
// installed the diagnostics routes them. A plug-in uses this, so that it never takes the routing over.
void SetLibraryNetworkDebug(bool on);
