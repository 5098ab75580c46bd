// placeholder until the scope lands
