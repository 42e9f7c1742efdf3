// Temporary minimal version: the shell's own theme module replaces this file.
/** The product logo, a file of the build output under /assets/. */
export const logoUrl: string = "/assets/ambrel-logo.svg";
