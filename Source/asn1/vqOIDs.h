// Module vqOIDs: the process-wide registry of names for object identifiers, and the display
// names of well-known identifiers.
//
// Names are registered with a dotted OID or from a value-notation declaration such as
// "id-test OBJECT IDENTIFIER ::= { iso(1) member-body(2) us(840) 5 }". Two trees hold them:
// names to OIDs, and the arc tree whose nodes carry a name text for each arc. One
// reader/writer lock guards both, so registrations (also those made by editing OBJECT
// IDENTIFIER values from text) may run beside lookups on other threads.
//
// OIDs are dotted decimal texts with arcs up to 2^64 - 1. Lookups never raise: an OID text
// that is not dotted decimal has no registered name and no declaration.
#pragma once

#include <cstdint>

#include "rtl.h"
#include "vqSecUtils.Registries.h"

namespace VQ_API vq {

enum tNetscapeKeyUsageItem {
  nkuSslClient, nkuSslServer, nkuSMime, nkuObjectSigning, nkuReserved, nkuSslCA, nkuSMimeCA,
  nkuObjectSigningCA,
};
using tNetscapeKeyUsage = tEnumSet<tNetscapeKeyUsageItem>;

// Registers Name for OID. An empty OID is parsed from the braces of Declaration and handed
// back; an empty Name is taken from the text before " OBJECT " of a declaration with
// " ::= ", and handed back. Nothing is registered when no name results.
// Raises Exception "RegisterOID: Unknown identifier %s" / "RegisterOID: Illegal declaration",
// EConvertError for an arc that is not a decimal number up to 2^64 - 1, and
// EStringListError "Duplicates not allowed" for a name registered for another OID (the
// registry is then unchanged).
void RegisterOID(ObjectIdentifier& aOID, AnsiString& aName, const AnsiString& aDeclaration);
void RegisterOIDSimple(const ObjectIdentifier& aOID, const AnsiString& aName);
// The OID registered under aName (letter case ignored); empty when there is none.
ObjectIdentifier GetRegistredOID(const AnsiString& aName);
// The name text of the OID's node in the arc tree; when only a prefix has nodes, its name
// text and the remaining arcs in braces: "{ joint-iso-itu-t(2) 5 4 3 }".
AnsiString GetRegistredOIDName(const ObjectIdentifier& aOID);
// "<name> OBJECT IDENTIFIER ::= { ... }" for an OID whose every arc has a node, else empty.
AnsiString GetOIDDeclaration(const ObjectIdentifier& aOID);
// Clears aList and adds the declaration of every registered name, in the order of the names
// (letter case ignored); an empty line where a name has none.
void GetOIDDeclarations(TStrings& aList);
// A name for display: the registered one, else the deepest node of a built-in table of
// well-known identifiers with the remaining arcs in braces ("{ id-kp 9 }"). The table
// matches some prefixes by characters, not arcs (2.5.29.190 shows as
// "{ id-ce-basicConstraints }"), so never identify an algorithm by this name.
AnsiString GetObjectName(const ObjectIdentifier& aOID);

// Module start-up (both trees with the root arcs) and shut-down (both trees emptied).
void vqOIDs_Initialize();
void vqOIDs_Finalize();

}  // namespace vq
