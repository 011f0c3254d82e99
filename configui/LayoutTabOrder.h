#pragma once
// Tab moves through a window's controls in the order in which its layouts place them: top to
// bottom, and left to right within a row of a box or grid. The controls are created in
// whatever order their code needs; Qt's default Tab order (the order of creation) would follow
// that instead of what the administrator sees.

class QWidget;

// Sets the Tab order of every control that the container's layout (and the layouts nested in
// it) holds. Call it once the container's layout is complete.
void ApplyLayoutTabOrder(QWidget& container);
