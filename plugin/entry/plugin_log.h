#pragma once

#include <ostream>

// Where the plug-in's log lines go. They are written to the DICOM library console's output stream,
// which the plug-in and the server share, so both always write to the same one stream.

// "Corvane.log" beside the host program, started fresh, becomes the console's stream and the
// plug-in logs at DEBUG. Opened once for the process; it is never closed.
void StartPluginLogFile();

// The stream the server hands over (null: logging off, back to standard output). A stream switches
// the plug-in to DEBUG, except standard output under the service manager: that is the journal, which
// gets no DEBUG lines. Null stops the plug-in's lines altogether.
void PointPluginLogAt(std::ostream* stream);
