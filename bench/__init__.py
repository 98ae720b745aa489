"""korvel's benchmark program: see bench/README.md."""
