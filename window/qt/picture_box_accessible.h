#pragma once

// Lets screen readers see picture boxes as what they are for: the send picture as a button with a
// press action, its progress during a send as a value from 0 to 100. Once per program; later calls
// do nothing.
void installPictureBoxAccessibility();
