#pragma once

// Every stage of the rack, for code that needs all of them.
#include "dsp/DisperserStage.h"
#include "dsp/DriveStages.h"
#include "dsp/Eq8Stage.h"
#include "dsp/LimiterStage.h"
#include "dsp/MultibandDynamicsStage.h"
#include "dsp/UtilityStages.h"
#include "dsp/VorazFeedbackShifterStage.h"
