// The on-screen log's font and life cycle, kept by the graphics core that
// draws it (its state and line count live with the log,
// system/services/log.h).
#pragma once

// -1 without a display object or main window; otherwise resets the on-screen
// log once (later calls return 0 at once) and makes its font. 0.
int InitScreenLog();
// The reset alone, without the display and window checks. 0.
int ResetScreenLog();
// (Re-)creates the font when it is lost (deleted by the font system). 0.
int CreateScreenLogFont();
// Ends it at shutdown; returns the font handle the caller must delete, or -1.
int TerminateScreenLog();
