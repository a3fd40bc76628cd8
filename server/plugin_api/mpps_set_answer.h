#pragma once

// What ICorvaneConfiguration::OnMppsSet answers. Besides 0 (refused: processing failure) and any value
// not named here (accepted), two refusals that DICOM answers in their own way. Their values are the
// statuses they are answered with, so that no accepting answer of an earlier plug-in means them.
const int kMppsSetNoSuchInstance = 0x0112;  // the instance was never created
const int kMppsSetStepFinal = 0x0110;       // the step is COMPLETED or DISCONTINUED and may no longer change
