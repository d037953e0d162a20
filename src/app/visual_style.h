// The program's themed look.
#pragma once

namespace kivo {

// Gives every window and control of the application, present and created
// later, the look of colour scheme 1 (blue), 2 (olive green) or 3 (silver).
// Applying it again replaces the earlier application.
void applyVisualStyle(int scheme);

}  // namespace kivo
