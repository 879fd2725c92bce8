#pragma once

// Every stage of the rack, for code that needs all of them. A stage includes
// nothing of the plug-in but shared/ (its settings struct with its part of
// the tuning, decibels, the vector maths).
#include "dsp/DisperserStage.h"
#include "dsp/DriveStages.h"
#include "dsp/Eq8Stage.h"
#include "dsp/HybridReverbStage.h"
#include "dsp/LimiterStage.h"
#include "dsp/MultibandDynamicsStage.h"
#include "dsp/ParallelClipperStage.h"
#include "dsp/UtilityStages.h"
#include "dsp/VorazFeedbackShifterStage.h"
#include "dsp/ZunkColourStage.h"
