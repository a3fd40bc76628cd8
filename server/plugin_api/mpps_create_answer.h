#pragma once

// What ICorvaneConfiguration::OnMppsCreate answers: 0 refused (processing failure), the refusal below,
// or any other value accepted. An earlier plug-in's true (1) still means accepted.
const int kMppsCreateStepFinal = 0x0111;  // the step exists, COMPLETED or DISCONTINUED: a duplicate instance
