/*
 * Fills the fixed host configuration: product texts are literals here, the other values come from
 * build-settings macros, and the window keeps its member defaults.
 */
#include "framework/host_config.h"

#include "build_settings.h"

namespace ambrel {

HostConfig makeHostConfig() {
  HostConfig c;
  c.productName = "Ambrel";
  c.version = AMBREL_VERSION;
  c.identifier = "com.fendrowlabs.ambrel";
  c.authors = "Fendrow Labs";
  c.description = "Ambrel - Blueprint OCR and Renaming Tool";
  c.devUrl = AMBREL_DEV_URL;
  c.makerDomain = AMBREL_MAKER_DOMAIN;
  c.storageHostSuffix = AMBREL_STORAGE_HOST_SUFFIX;
  c.updaterEndpoint = AMBREL_UPDATER_ENDPOINT;
  c.updaterPubkey = AMBREL_UPDATER_PUBKEY;
  c.extraCaFile = AMBREL_EXTRA_CA_FILE;
  c.allowAutomation = AMBREL_ALLOW_AUTOMATION;
  return c;
}

}  // namespace ambrel
