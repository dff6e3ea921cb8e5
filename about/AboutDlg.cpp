// placeholder until the About box lands
