#include "platform/studio/engine_errors.h"

#include "platform/engine/base/movie_toolbox.h"

namespace studio {
namespace {

struct ErrorRow {
    OSErr code;
    std::string_view name;
};

// Every code the engine's headers name, spelt through the constants themselves.
#define ZYX_ERROR_ROW(code) \
    ErrorRow {              \
        code, #code         \
    }
constexpr ErrorRow kErrors[] = {
    ZYX_ERROR_ROW(noErr),
    ZYX_ERROR_ROW(unimpErr),
    ZYX_ERROR_ROW(ioErr),
    ZYX_ERROR_ROW(bdNamErr),
    ZYX_ERROR_ROW(fnOpnErr),
    ZYX_ERROR_ROW(eofErr),
    ZYX_ERROR_ROW(fnfErr),
    ZYX_ERROR_ROW(dupFNErr),
    ZYX_ERROR_ROW(opWrErr),
    ZYX_ERROR_ROW(paramErr),
    ZYX_ERROR_ROW(permErr),
    ZYX_ERROR_ROW(wrPermErr),
    ZYX_ERROR_ROW(memFullErr),
    ZYX_ERROR_ROW(dirNFErr),
    ZYX_ERROR_ROW(userCanceledErr),
    ZYX_ERROR_ROW(cDepthErr),
    ZYX_ERROR_ROW(resNotFound),
    ZYX_ERROR_ROW(couldNotResolveDataRef),
    ZYX_ERROR_ROW(badImageDescription),
    ZYX_ERROR_ROW(badPublicMovieAtom),
    ZYX_ERROR_ROW(cantFindHandler),
    ZYX_ERROR_ROW(cantOpenHandler),
    ZYX_ERROR_ROW(noMediaHandler),
    ZYX_ERROR_ROW(noDataHandler),
    ZYX_ERROR_ROW(invalidMedia),
    ZYX_ERROR_ROW(invalidTrack),
    ZYX_ERROR_ROW(invalidMovie),
    ZYX_ERROR_ROW(invalidSampleTable),
    ZYX_ERROR_ROW(invalidDataRef),
    ZYX_ERROR_ROW(invalidDuration),
    ZYX_ERROR_ROW(invalidTime),
    ZYX_ERROR_ROW(badEditList),
    ZYX_ERROR_ROW(mediaTypesDontMatch),
    ZYX_ERROR_ROW(progressProcAborted),
    ZYX_ERROR_ROW(movieToolboxUninitialized),
    ZYX_ERROR_ROW(cantCreateSingleForkFile),
    ZYX_ERROR_ROW(userDataItemNotFound),
    ZYX_ERROR_ROW(badTrackIndex),
    ZYX_ERROR_ROW(trackIDNotFound),
    ZYX_ERROR_ROW(trackNotInMovie),
    ZYX_ERROR_ROW(timeNotInTrack),
    ZYX_ERROR_ROW(timeNotInMedia),
    ZYX_ERROR_ROW(badEditIndex),
    ZYX_ERROR_ROW(invalidRect),
    ZYX_ERROR_ROW(invalidSampleNum),
    ZYX_ERROR_ROW(invalidSampleDescIndex),
    ZYX_ERROR_ROW(noMovieFound),
    ZYX_ERROR_ROW(featureUnsupported),
    ZYX_ERROR_ROW(noVideoTrackInMovieErr),
    ZYX_ERROR_ROW(qtParamErr),
    // File Manager codes the engine returns that its public header leaves unnamed.
    {-34, "dskFulErr"},
    {-47, "fBsyErr"},
    {-51, "rfNumErr"},
};
#undef ZYX_ERROR_ROW

}  // namespace

std::string_view EngineErrorName(OSErr error) {
    for (const ErrorRow& row : kErrors) {
        if (row.code == error) {
            return row.name;
        }
    }
    return "";
}

std::string DescribeEngineError(OSErr error) {
    std::string_view name = EngineErrorName(error);
    return "error " + std::to_string(error) + " (" +
           (name.empty() ? std::string("unknown") : std::string(name)) + ")";
}

std::string DescribeRefusalPlace(const engine_control::Refusal& refusal) {
    std::string place = refusal.atomPath.empty() ? "the top level" : refusal.atomPath;
    if (refusal.headerOffset >= 0) {
        place += ", the atom header at offset " + std::to_string(refusal.headerOffset);
    }
    return place;
}

std::string DescribeMovieFileError(OSErr error) {
    const engine_control::Refusal refusal = engine_control::LastRefusal();
    // Errors before the engine reads the file's atoms (a name, a missing file) have no place.
    if (error == noErr || refusal.error != error) {
        return DescribeEngineError(error);
    }
    return DescribeEngineError(error) + " at " + DescribeRefusalPlace(refusal);
}

}  // namespace studio
