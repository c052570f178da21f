// The words of a specialized raster shader: one 32-bit unsigned constant each. Programs copy them
// into locals before use, so that the build's store elimination leaves direct operands.
layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(constant_id = 1) const uint rpOtherModeH = 0u;
layout(constant_id = 2) const uint rpColorCombinerL = 0u;
layout(constant_id = 3) const uint rpColorCombinerH = 0u;
layout(constant_id = 4) const uint rpFlagsValue = 0u;
