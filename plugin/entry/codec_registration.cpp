/*
 * Each codec family is cleaned up before it registers, so a repeated call replaces the registered
 * codecs instead of adding a second set.
 */
#include "plugin/entry/codec_registration.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcrledrg.h"
#include "dcmtk/dcmdata/dcrleerg.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dcmtk/dcmjpeg/djencode.h"

void RegisterCodecs()
{
    DJEncoderRegistration::cleanup();
    DJEncoderRegistration::registerCodecs();
    DJDecoderRegistration::cleanup();
    DJDecoderRegistration::registerCodecs();
    DcmRLEEncoderRegistration::cleanup();
    DcmRLEEncoderRegistration::registerCodecs();
    DcmRLEDecoderRegistration::cleanup();
    DcmRLEDecoderRegistration::registerCodecs();
}
