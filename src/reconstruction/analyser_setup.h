#pragma once

#include <memory>

#include "reconstruction/gray_code_fringe_analyser.h"
#include "reconstruction/pattern_params.h"
#include "reconstruction/phase_analyser.h"
#include "reconstruction/sinusoidal_fringe_analyser.h"

namespace Zelk {

// The share of the projected fringes that the board's projector type leaves unused at each side;
// an unknown type keeps the current value.
double FringeMargin(int projector_type, double current);

// Both contexts keep one analyser across captures: it is rebuilt only when the pattern asks for the
// other family. These make sure the analyser is of the wanted family and give it the pattern's
// frequencies and steps (sinusoidal) or kind, steps, Gray-code bits and margin (Gray code); the
// caller sets what differs between the contexts.
SinusoidalAnalyserParams& UseSinusoidalAnalyser(std::unique_ptr<PhaseAnalyserBase>& analyser,
                                                const PatternParams& pattern);
GrayCodeAnalyserParams& UseGrayCodeAnalyser(std::unique_ptr<PhaseAnalyserBase>& analyser,
                                            const PatternParams& pattern);

// How the Gray-code decoder of an analyser of Gray-code `kind` binarizes its images.
int BinarizeModeOf(int kind);

}  // namespace Zelk
