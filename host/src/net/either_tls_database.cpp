/*
 * Builds a GTlsDatabase subtype that wraps two other certificate databases and answers each query
 * from whichever of them succeeds. newEitherTlsDatabase creates the instance and takes references
 * to both stores, and finalize drops them. The overrides installed in classInit ask `primary`
 * first when it is set and fall back to `extra`. A chain counts as verified as soon as either
 * store returns no flags. Certificate handles are created and looked up only through `primary`.
 */
#include "net/either_tls_database.h"

namespace ambrel::net {
namespace {

// `parent` must stay the first member so that a GTlsDatabase pointer and this struct share an
// address, which self() and finalize rely on. `primary` may be null, while the constructor always
// sets `extra`.
struct EitherTlsDatabase {
  GTlsDatabase parent;
  GTlsDatabase* primary;
  GTlsDatabase* extra;
};

// Adds nothing to the parent class; it exists so that registration has a class size to allocate.
struct EitherTlsDatabaseClass {
  GTlsDatabaseClass parent;
};

GType eitherTlsDatabaseType();

// A plain cast, valid only for instances of this type because the parent instance is the first
// member.
EitherTlsDatabase* self(GTlsDatabase* database) { return reinterpret_cast<EitherTlsDatabase*>(database); }

void finalize(GObject* object) {
  auto* db = reinterpret_cast<EitherTlsDatabase*>(object);
  g_clear_object(&db->primary);
  g_clear_object(&db->extra);
  // Chains to the parent's finalize after both stores are released, so GObject can finish tearing
  // down the instance.
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

GTlsCertificateFlags verifyChain(GTlsDatabase* database, GTlsCertificate* chain, const gchar* purpose,
                                 GSocketConnectable* identity, GTlsInteraction* interaction,
                                 GTlsDatabaseVerifyFlags flags, GCancellable* cancellable, GError** error) {
  EitherTlsDatabase* db = self(database);
  // Starts at UNKNOWN_CA so that, with no primary store, a failure by `extra` is reported as an
  // unknown authority rather than with that store's own flags.
  GTlsCertificateFlags primaryFlags = G_TLS_CERTIFICATE_UNKNOWN_CA;
  GError* primaryError = nullptr;
  if (db->primary) {
    primaryFlags = g_tls_database_verify_chain(db->primary, chain, purpose, identity, interaction, flags,
                                               cancellable, &primaryError);
    // A clean pass by the primary store ends the check here, and `extra` is never consulted.
    if (!primaryError && primaryFlags == 0) return primaryFlags;
    // A cancellation is not retried against `extra`. The error goes to the caller together with
    // GENERIC_ERROR flags.
    if (primaryError && g_error_matches(primaryError, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_propagate_error(error, primaryError);
      return G_TLS_CERTIFICATE_GENERIC_ERROR;
    }
  }
  GError* extraError = nullptr;
  // Any other primary error is held back until it is known whether `extra` accepts the chain. This
  // call uses the same cancellable.
  const GTlsCertificateFlags extraFlags = g_tls_database_verify_chain(db->extra, chain, purpose, identity,
                                                                      interaction, flags, cancellable, &extraError);
  // Success by `extra` discards the primary's pending error, so the caller sees a clean pass.
  if (!extraError && extraFlags == 0) {
    g_clear_error(&primaryError);
    return extraFlags;
  }
  // When both stores fail, the caller gets the primary's flags and error, and the result from
  // `extra` is dropped. Example: primary returns UNKNOWN_CA and extra returns BAD_IDENTITY, so
  // UNKNOWN_CA is returned.
  g_clear_error(&extraError);
  if (primaryError) g_propagate_error(error, primaryError);
  return primaryFlags;
}

GTlsCertificate* lookupIssuer(GTlsDatabase* database, GTlsCertificate* certificate, GTlsInteraction* interaction,
                              GTlsDatabaseLookupFlags flags, GCancellable* cancellable, GError** error) {
  EitherTlsDatabase* db = self(database);
  // The primary's error goes to nullptr, so a miss there only leads on to `extra`, whose error is
  // the one that reaches the caller.
  if (db->primary) {
    GTlsCertificate* issuer =
        g_tls_database_lookup_certificate_issuer(db->primary, certificate, interaction, flags, cancellable, nullptr);
    if (issuer) return issuer;
  }
  return g_tls_database_lookup_certificate_issuer(db->extra, certificate, interaction, flags, cancellable, error);
}

GList* lookupIssuedBy(GTlsDatabase* database, GByteArray* issuer, GTlsInteraction* interaction,
                      GTlsDatabaseLookupFlags flags, GCancellable* cancellable, GError** error) {
  EitherTlsDatabase* db = self(database);
  GList* found = nullptr;
  // The results of both stores are joined with the primary's first. Only the extra store can
  // report an error.
  if (db->primary)
    found = g_tls_database_lookup_certificates_issued_by(db->primary, issuer, interaction, flags, cancellable, nullptr);
  GList* more = g_tls_database_lookup_certificates_issued_by(db->extra, issuer, interaction, flags, cancellable, error);
  return g_list_concat(found, more);
}

gchar* createHandle(GTlsDatabase* database, GTlsCertificate* certificate) {
  EitherTlsDatabase* db = self(database);
  // Handles exist only for the primary store, so without one the answer is null.
  return db->primary ? g_tls_database_create_certificate_handle(db->primary, certificate) : nullptr;
}

GTlsCertificate* lookupForHandle(GTlsDatabase* database, const gchar* handle, GTlsInteraction* interaction,
                                 GTlsDatabaseLookupFlags flags, GCancellable* cancellable, GError** error) {
  EitherTlsDatabase* db = self(database);
  return db->primary ? g_tls_database_lookup_certificate_for_handle(db->primary, handle, interaction, flags,
                                                                    cancellable, error)
                     : nullptr;
}

// Installs the overrides on the class struct. Vfuncs not assigned here keep the parent's.
void classInit(gpointer klass, gpointer) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  auto* tls = static_cast<GTlsDatabaseClass*>(klass);
  tls->verify_chain = verifyChain;
  tls->lookup_certificate_issuer = lookupIssuer;
  tls->lookup_certificates_issued_by = lookupIssuedBy;
  tls->create_certificate_handle = createHandle;
  tls->lookup_certificate_for_handle = lookupForHandle;
}

GType eitherTlsDatabaseType() {
  // Registered once through a function-local static, so concurrent first calls share one
  // registration. There is no instance init, so the pointer fields start out zeroed.
  static const GType type = g_type_register_static_simple(
      G_TYPE_TLS_DATABASE, "AmbrelEitherTlsDatabase", sizeof(EitherTlsDatabaseClass), classInit,
      sizeof(EitherTlsDatabase), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

}  // namespace

GTlsDatabase* newEitherTlsDatabase(GTlsDatabase* primary, GTlsDatabase* extra) {
  auto* db = static_cast<EitherTlsDatabase*>(g_object_new(eitherTlsDatabaseType(), nullptr));
  // A null `primary` is kept as null, and every override then skips it.
  db->primary = primary ? G_TLS_DATABASE(g_object_ref(primary)) : nullptr;
  // `extra` is referenced without a check, so callers must pass a non-null store.
  db->extra = G_TLS_DATABASE(g_object_ref(extra));
  return &db->parent;
}

}  // namespace ambrel::net
