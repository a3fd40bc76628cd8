#pragma once

// Registers the JPEG and RLE encoders and decoders afresh with the library's default parameters.
void RegisterCodecs();
