#pragma once
// A button drawn from its character whose records carry filters or blend modes: each record of
// the state it shows is drawn through an object of its own, which the button owns (its m_recordObjects,
// not its children, so hit tests and scripts still see one button). A record object holds the
// record's shape, depth, matrix, colour transform and blend mode, and gets its filters through
// the placement hook that gives placed objects theirs (DisplayList::s_hooks.placementSurface).

class SObject;

namespace ButtonRecordObjects {

// The button's record objects, bottom first (m_above), made on first need; null when it draws its
// records as one shape: none of them has effects, it is no button drawn from its character, or it
// shows its states through children of its own.
SObject* Of(SObject* button);

}  // namespace ButtonRecordObjects
