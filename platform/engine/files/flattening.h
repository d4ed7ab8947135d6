// What FlattenMovieData and FlattenMovie take beyond quicktime/: the record their FSSpec argument
// really points at under flattenFSSpecPtrIsDataRefRecordPtr, with QuickTime's name and layout.
#pragma once

#include "quicktime/quicktime.h"

extern "C" {

#pragma pack(push, 2)
// The new file as a data reference: an 'alis' record or a 'url ' file URL in the handle.
struct DataReferenceRecord {
    OSType dataRefType;
    Handle dataRef;
};
#pragma pack(pop)

}  // extern "C"
