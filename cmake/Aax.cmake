# AAX (filled in below)
