// Placeholder translation unit until the entry point lands.
