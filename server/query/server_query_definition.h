#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "server/plugin_api/query_definition.h"
#include "server/query/server_field.h"

class DcmItem;
class CharacterSetText;
class PELTIXAssoc;

// The keys of a C-FIND or C-MOVE identifier for the configuration, in the identifier's order. Keys point
// into the identifier, which must outlive the definition and stay unchanged while it lives.
class QueryDefinition : public IQueryDefinition {
public:
    // A null identifier gives no keys; a null association no calling AE title.
    QueryDefinition(DcmItem* identifier, PELTIXAssoc* association);
    ~QueryDefinition() override;
    QueryDefinition(const QueryDefinition&) = delete;
    QueryDefinition& operator=(const QueryDefinition&) = delete;

    void MoveFirst() override;
    bool IsEnd() override;
    void MoveNext() override;
    IField* Current() override;

    const char* GetCallingAETitle();
    std::list<ServerField>& Keys() { return keys; }

    // A valued key that can't be applied as sent (a representation that isn't matched, such as the UN
    // of an oversized value, or a value that doesn't read): leaving it out would widen the answer, so
    // the query is refused with `status` and `why`, which names the key. False when every key applies.
    bool Refused(uint16_t& status, std::string& why) const;

private:
    QueryDefinition(DcmItem* identifier, PELTIXAssoc* association, CharacterSetText& characterSet);
    void AddKeys(DcmItem& identifier, CharacterSetText& characterSet);
    void Refuse(uint16_t status, const std::string& why);

    std::list<ServerField> keys;
    PELTIXAssoc* association;
    std::list<ServerField>::iterator position;
    std::list<std::unique_ptr<QueryDefinition> > subDefinitions;
    uint16_t refusedStatus = 0;
    std::string refusedWhy;
};

// The nested definition of the sequence key named as the column (letter case aside); null when the
// query has no such sequence key.
QueryDefinition* FindSubDefinition(QueryDefinition* definition, IField* column);
// Whether the definition has a key of that name (letter case aside), with or without a value.
bool HoldsKey(QueryDefinition& definition, const char* name);
