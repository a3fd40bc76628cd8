/*
 * Negotiates an outgoing association and looks up what the peer accepted. AddPresentationContext
 * gathers, for each abstract syntax, an ordered list of transfer syntaxes without duplicates in
 * presentationContexts_. request_assoc drops any earlier association and turns that map into
 * proposed contexts with PlanContexts. It then fills the library's parameters under a
 * ParametersGuard and requests the association, leaving the outcome in lastCondition_. Release
 * ends the association. GetPresentationContextID finds the accepted context for a SOP class,
 * trying the print meta classes for print classes.
 */
#include "toolkit/association/association.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dcmtk/dcmdata/dcerror.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmnet/cond.h"
#include "dcmtk/ofstd/ofstd.h"
#include "toolkit/association/association_dump.h"
#include "toolkit/network/conditions.h"
#include "toolkit/log/logger.h"
#include "toolkit/log/verbose.h"
#include "toolkit/log/verbose_dump.h"

namespace {

// The largest PDU this side offers to receive, passed to ASC_createAssociationParameters.
const long kMaxReceivePdu = 32768;
const char* const kCallingPresentationAddress = "localhost";
// Presentation context IDs are the odd values of one byte.
const size_t kMaxProposedContexts = 128;

// Serves both to tell uncompressed syntaxes from compressed ones and as the default set, added in
// this order, when AddPresentationContext gets no transfer syntax.
const char* const kUncompressedTransferSyntaxes[] = {
    UID_LittleEndianExplicitTransferSyntax,
    UID_BigEndianExplicitTransferSyntax,
    UID_LittleEndianImplicitTransferSyntax,
};

bool IsUncompressed(const std::string& transferSyntax)
{
    for (const char* uid : kUncompressedTransferSyntaxes)
        if (transferSyntax == uid)
            return true;
    return false;
}

// Both pointers point into presentationContexts_, so a plan is only good while that map is left
// unchanged.
struct ProposedContext {
    const std::string* abstractSyntax;
    std::vector<const char*> transferSyntaxes;
};

// Each compressed syntax gets a context of its own; the uncompressed ones share one after them.
std::vector<ProposedContext> PlanContexts(const PresentationContextMap& map)
{
    // Example: an abstract syntax listing one compressed syntax and two uncompressed ones gives
    // two contexts, the compressed one alone and then one offering both uncompressed ones in list
    // order.
    std::vector<ProposedContext> contexts;
    for (const auto& entry : map) {
        ProposedContext uncompressed{&entry.first, {}};
        for (const std::string& transferSyntax : entry.second) {
            if (IsUncompressed(transferSyntax))
                uncompressed.transferSyntaxes.push_back(transferSyntax.c_str());
            else
                contexts.push_back(ProposedContext{&entry.first, {transferSyntax.c_str()}});
        }
        // An abstract syntax that lists only compressed syntaxes gets no uncompressed context.
        if (!uncompressed.transferSyntaxes.empty())
            contexts.push_back(uncompressed);
    }
    return contexts;
}

// Frees association parameters that never reached an association.
class ParametersGuard {
public:
    ParametersGuard() : params_(nullptr) {}
    ~ParametersGuard()
    {
        if (params_)
            ASC_destroyAssociationParameters(&params_);
    }
    ParametersGuard(const ParametersGuard&) = delete;
    ParametersGuard& operator=(const ParametersGuard&) = delete;
    // Out lets the library write the new parameters into the guard; Release hands them on so the
    // destructor no longer frees them.
    T_ASC_Parameters** Out() { return &params_; }
    T_ASC_Parameters* Get() const { return params_; }
    void Release() { params_ = nullptr; }

private:
    T_ASC_Parameters* params_;
};

// The library's "illegal parameter", with a text that says which.
OFCondition IllegalParameter(const std::string& text)
{
    const OFCondition illegal(EC_IllegalParameter);
    // Keeps the module and code of EC_IllegalParameter and replaces only the text.
    return makeOFCondition(illegal.module(), illegal.code(), OF_error, text.c_str());
}

}  // namespace

// Null arguments are ignored; map[] creates the entry on first use, and a syntax already listed is
// not added twice, so insertion order is kept.
void AddTransferSyntax(PresentationContextMap& map, const char* abstractSyntax, const char* transferSyntax)
{
    if (!abstractSyntax || !transferSyntax)
        return;
    std::list<std::string>& list = map[abstractSyntax];
    if (std::find(list.begin(), list.end(), transferSyntax) == list.end())
        list.push_back(transferSyntax);
}

template <class T>
void Association<T>::AddPresentationContext(const char* abstractSyntax, const char* transferSyntax)
{
    if (transferSyntax) {
        AddTransferSyntax(presentationContexts_, abstractSyntax, transferSyntax);
        return;
    }
    // A null transfer syntax stands for all three uncompressed syntaxes.
    for (const char* uid : kUncompressedTransferSyntaxes)
        AddTransferSyntax(presentationContexts_, abstractSyntax, uid);
}

template <class T>
bool Association<T>::request_assoc(DicomNetwork& network, const char* calledAETitle, const char* callingAETitle,
                                   const char* peerHost, Uint16 peerPort)
{
    // The inner call sets network_ from the raw pointer; the handle replaces it only if it still
    // points at this network.
    const bool accepted = request_assoc(network.GetNetwork(), calledAETitle, callingAETitle, peerHost, peerPort);
    // Share the holder's network so that it outlives the holder while this association uses it.
    if (network_ && network_.get() == network.GetNetwork())
        network_ = network.Handle();
    return accepted;
}

template <class T>
bool Association<T>::request_assoc(T_ASC_Network* network, const char* calledAETitle, const char* callingAETitle,
                                   const char* peerHost, Uint16 peerPort)
{
    // An earlier association is destroyed without a release; if that fails, nothing new is
    // attempted.
    if (association_) {
        lastCondition_ = ASC_destroyAssociation(&association_);
        if (lastCondition_.bad()) {
            TK_LOG_ERROR("In request_assoc ASC_destroyAssociation ");
            return false;
        }
        association_ = nullptr;
    }

    // An empty map would leave nothing to propose, so the call is refused with EC_IllegalCall.
    if (presentationContexts_.empty()) {
        TK_LOG_ERROR("In request_assoc Presentation context is empty");
        lastCondition_ = EC_IllegalCall;
        return false;
    }

    // network_ changes here even if a later step fails.
    network_ = BorrowNetwork(network);

    ParametersGuard params;
    lastCondition_ = ASC_createAssociationParameters(params.Out(), kMaxReceivePdu);
    if (lastCondition_.bad()) {
        TK_LOG_ERROR("In request_assoc ASC_createAssociationParameters failed");
        return false;
    }
    OFStandard::strlcpy(params.Get()->ourImplementationClassUID, kImplementationClassUID,
                        sizeof params.Get()->ourImplementationClassUID);
    OFStandard::strlcpy(params.Get()->ourImplementationVersionName, kImplementationVersionName,
                        sizeof params.Get()->ourImplementationVersionName);

    // The library takes the calling title before the called one.
    lastCondition_ = ASC_setAPTitles(params.Get(), callingAETitle, calledAETitle, nullptr);
    if (lastCondition_.bad()) {
        TK_LOG_ERROR("In request_assoc ASC_setAPTitles failed");
        return false;
    }

    char calledAddress[96];
    // "%.64s" caps the host and "%5d" pads the port to five places: host "pacs", port 104 gives
    // "pacs:  104".
    std::snprintf(calledAddress, sizeof calledAddress, "%.64s:%5d", peerHost ? peerHost : "",
                  static_cast<int>(peerPort));
    // The library keeps 63 characters and cuts the rest silently: port 104 would become port 10.
    if (std::strlen(calledAddress) >= sizeof params.Get()->DULparams.calledPresentationAddress) {
        lastCondition_ = IllegalParameter(std::string("Called presentation address too long: ") + calledAddress);
        IsFailure(lastCondition_);
        TK_LOG_ERROR("In request_assoc ASC_setPresentationAddresses failed");
        return false;
    }
    lastCondition_ = ASC_setPresentationAddresses(params.Get(), kCallingPresentationAddress, calledAddress);
    if (lastCondition_.bad()) {
        TK_LOG_ERROR("In request_assoc ASC_setPresentationAddresses failed");
        return false;
    }

    const std::vector<ProposedContext> contexts = PlanContexts(presentationContexts_);
    // Odd IDs from 1 to 255 allow at most 128 contexts; returning here lets the guard free the
    // parameters.
    if (contexts.size() > kMaxProposedContexts) {
        TK_LOG_ERROR("In request_assoc too many presentation contexts: " << contexts.size() << " (at most "
                                                                           << kMaxProposedContexts << ")");
        lastCondition_ = IllegalParameter("Too many presentation contexts: " + std::to_string(contexts.size()) +
                                          " (at most " + std::to_string(kMaxProposedContexts) + ")");
        return false;
    }
    // IDs run 1, 3, 5, so the 128th context gets 255.
    int contextID = 1;
    for (const ProposedContext& context : contexts) {
        lastCondition_ = ASC_addPresentationContext(
            params.Get(), static_cast<T_ASC_PresentationContextID>(contextID), context.abstractSyntax->c_str(),
            const_cast<const char**>(context.transferSyntaxes.data()),
            static_cast<int>(context.transferSyntaxes.size()));
        // On failure the guard still owns the parameters and frees them.
        if (lastCondition_.bad())
            return false;
        contextID += 2;
    }

    if (VerboseDumps()) {
        OFString dump;
        ASC_dumpParameters(dump, params.Get(), ASC_ASSOC_RQ);
        // Secrets are masked in the dump before it is logged.
        TK_LOG_INFO("Association Request Parameteres:\n" << MaskSecrets(dump.c_str()));
    }

    T_ASC_Parameters* sent = params.Get();
    // The parameters go to the request; from here the guard no longer owns them.
    params.Release();
    lastCondition_ = ASC_requestAssociation(network, sent, &association_);
    if (!association_) {
        // Refused before an association took the parameters over.
        ASC_destroyAssociationParameters(&sent);
    }

    if (VerboseDumps()) {
        const std::string title = std::string("Association Request Result: ") + lastCondition_.text() +
                                  "\nAssociation Response Parameteres:\n";
        // A rejection is dumped as a reject PDU, anything else as an accept.
        DumpParameters(title.c_str(), lastCondition_ == DUL_ASSOCIATIONREJECTED ? ASC_ASSOC_RJ : ASC_ASSOC_AC);
    }

    if (lastCondition_.bad()) {
        // A rejected request can still leave an association object, which is destroyed so that
        // association_ ends null.
        if (association_)
            IsFailure(ASC_destroyAssociation(&association_));
        association_ = nullptr;
        return false;
    }
    return true;
}

template <class T>
bool Association<T>::Release()
{
    // Returns false without an association; otherwise the association is destroyed whether or not
    // the release worked.
    if (!association_)
        return false;
    const bool released = IsSuccess(ASC_releaseAssociation(association_));
    IsFailure(ASC_destroyAssociation(&association_));
    association_ = nullptr;
    return released;
}

template <class T>
T_ASC_PresentationContextID Association<T>::GetPresentationContextID(const char* sopClassUID)
{
    if (!association_ || !sopClassUID)
        return 0;
    const T_ASC_PresentationContextID id = ASC_findAcceptedPresentationContextID(association_, sopClassUID);
    if (id)
        return id;

    // Print management classes travel on the meta class's context.
    const std::string uid = sopClassUID;
    // A grayscale image box uses the grayscale meta class's context, and a color one uses the
    // color context.
    if (uid == UID_BasicGrayscaleImageBoxSOPClass)
        return ASC_findAcceptedPresentationContextID(association_, UID_BasicGrayscalePrintManagementMetaSOPClass);
    if (uid == UID_BasicColorImageBoxSOPClass)
        return ASC_findAcceptedPresentationContextID(association_, UID_BasicColorPrintManagementMetaSOPClass);
    // Film session, film box and printer serve either meta class, so grayscale is tried first and
    // then color.
    if (uid == UID_BasicFilmSessionSOPClass || uid == UID_BasicFilmBoxSOPClass || uid == UID_PrinterSOPClass) {
        const T_ASC_PresentationContextID grayscale =
            ASC_findAcceptedPresentationContextID(association_, UID_BasicGrayscalePrintManagementMetaSOPClass);
        if (grayscale)
            return grayscale;
        return ASC_findAcceptedPresentationContextID(association_, UID_BasicColorPrintManagementMetaSOPClass);
    }
    return 0;
}

template <class T>
bool Association<T>::IsSOPClassAccepted(const char* sopClassUID)
{
    // Goes through the same print fallback, so a print class counts as accepted when its meta
    // class was.
    return GetPresentationContextID(sopClassUID) != 0;
}

#include "toolkit/association/association_instances.h"
