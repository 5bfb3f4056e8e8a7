/*
 * Describes the renderer's adjustable values as one table fixed at compile time, with no code that
 * reads, clamps or stores them. A row ties a stored key to its default, its range, its step and
 * its French texts. Its group number picks a title from a second table, and its kind tells a
 * switch from a value on a scale. The two tables are linked by plain position, so a change to the
 * titles has to be matched in the rows.
 */
#pragma once
// Rendering tuning values of the DX11 renderer, shared by the game client and
// the launcher's settings page. Each id is also the value's key in zhon.ini.
// Keep the order: the launcher lists the rows as they stand here.

#include <array>
#include <cstddef>

// A plain aggregate without constructor, which lets the table be built at compile time from
// braces. Rows are filled by position: def, min, max and step are all floats, so two swapped
// numbers still compile. A new field belongs at the end, or the existing rows shift into the wrong
// members. The texts are pointers to string literals, which live as long as the program and are
// not freed.
struct DX11TuneKey {
    // Compare it by its characters, since equal literals need not share an address. A renamed id
    // no longer matches a value saved under the old name.
    const char* id;
    // Must stay from 0 to 7, the valid indexes of the titles: lampint has 6, which gives
    // "Lampadaires".
    int group;        // index into DX11TuneKeys::kGroupTitles
    // The rows write it as a bare 0 or 1, so changing the two constants would change the meaning
    // of the rows without a compile error.
    int kind;         // DX11TuneKeys::kSwitch or DX11TuneKeys::kContinuous
    // Lies within min and max in the present rows, on a whole number of steps above min: exposure
    // has (0.96 - 0.2) / 0.01 = 76 steps.
    float def;
    float min;
    float max;
    // In the unit of the value itself, not a share of the range. Shadowbias needs 0.0001 because
    // its range ends at 0.02, which gives 200 steps; grassrange moves by 5 from 40 to 400, which
    // gives 72. Most decimal steps are not exact as floats, so a sum of many steps can miss a
    // bound slightly.
    float step;
    // Text for display, not a key: "Occlusion ambiante" is both a row label and a group title.
    const char* label;
    const char* hint;  // nullptr when the row has none
};

// Holds static constants only, so no object is needed. Static constexpr members are implicitly
// inline since C++17, which lets several source files include this header without duplicate
// definitions.
class DX11TuneKeys {
public:
    // The switch rows keep the range 0 to 1 with step 1, and their value is a float like the
    // others. Their default can be either state: tess starts at 0, fxaa at 1.
    static constexpr int kSwitch = 0;      // on/off, holds 0 or 1
    // Not always fractional: casccount goes from 0 to 3 by 1, so only whole numbers lie on its
    // steps.
    static constexpr int kContinuous = 1;

    // Rows refer to these titles by position. A title inserted in the middle moves the later ones,
    // and the group numbers in the rows must move with them; one added at the end leaves them as
    // they are. The size 8 is written out and has to grow with the list.
    static constexpr std::array<const char*, 8> kGroupTitles = {
        "Image", "Surfaces", "Ombres", "Occlusion ambiante",
        "Atmosphere", "Eau", "Lampadaires", "Compatibilite",
    };

    // The size must follow the number of rows: too many do not compile, but too few leave zeroed
    // rows at the end, with a null id and label. Rows of one group need not be neighbours: the
    // grass rows carry group 1 but stand after the water rows of group 5, so the group has to be
    // read from the row. A range binds its own row only. The cascade defaults rise from 64 to 220
    // to 800, yet casc0 may reach 400 while casc1 may go down to 8.
    static constexpr std::array<DX11TuneKey, 61> kKeys = {{
        {"exposure", 0, 1, 0.96f, 0.2f, 3.0f, 0.01f, "Exposition", "Luminosite generale de la scene avant les couleurs."},
        {"contrast", 0, 1, 1.12f, 0.5f, 2.0f, 0.01f, "Contraste", nullptr},
        {"saturation", 0, 1, 1.15f, 0.0f, 2.0f, 0.01f, "Saturation", "0 met l'image en noir et blanc."},
        {"temperature", 0, 1, 0.0f, -1.0f, 1.0f, 0.01f, "Temperature", "Negatif = image froide (bleue), positif = chaude (orangee)."},
        {"bloomthresh", 0, 1, 0.8f, 0.0f, 2.0f, 0.01f, "Seuil du halo", "A partir de quelle luminosite une surface se met a rayonner."},
        {"bloomint", 0, 1, 0.2f, 0.0f, 1.0f, 0.01f, "Intensite du halo", nullptr},
        {"bloomknee", 0, 1, 0.85f, 0.0f, 1.0f, 0.01f, "Douceur du halo", "Plus c'est haut, plus l'entree dans le halo est progressive."},
        {"fxaa", 0, 0, 1.0f, 0.0f, 1.0f, 1.0f, "Anticrenelage", "Adoucit les bords en escalier. Cout tres faible."},
        {"sfxint", 0, 1, 1.0f, 0.0f, 4.0f, 0.05f, "Eclat des effets", "Multiplie la couleur des effets speciaux. Au-dessus de 1 ils depassent le blanc et nourrissent le halo au lieu de rester plats. 1 = rendu d'origine."},
        {"aniso", 1, 1, 14.0f, 1.0f, 16.0f, 1.0f, "Filtrage anisotrope", "1 = filtrage simple. Au-dessus, le sol et les routes restent nets au loin."},
        {"specint", 1, 1, 0.35f, 0.0f, 2.0f, 0.01f, "Intensite des reflets", nullptr},
        {"specpower", 1, 1, 24.0f, 1.0f, 128.0f, 1.0f, "Durete des reflets", "Haut = petit point brillant, bas = reflet large et diffus."},
        {"bumpstrength", 1, 1, 1.5f, 0.0f, 4.0f, 0.05f, "Relief des textures", nullptr},
        {"bumpdiffuse", 1, 1, 0.6f, 0.0f, 2.0f, 0.05f, "Relief sur la couleur", "Part du relief qui agit aussi sur la teinte, pas seulement sur les reflets."},
        {"shadowdark", 2, 1, 0.68f, 0.0f, 1.0f, 0.01f, "Clarte des ombres", "1 = aucune ombre. Plus c'est bas, plus elles sont sombres."},
        {"shadowbias", 2, 1, 0.002f, 0.0f, 0.02f, 0.0001f, "Decalage des ombres", "Contre les rayures sur les surfaces eclairees. Trop haut, l'ombre se detache du pied."},
        {"casccount", 2, 1, 3.0f, 0.0f, 3.0f, 1.0f, "Cascades d'ombre", "0 supprime toute la passe d'ombre : c'est le plus gros gain de performance."},
        {"casc0", 2, 1, 64.0f, 8.0f, 400.0f, 1.0f, "Portee cascade proche", "En unites du monde. Plus petit = ombres plus nettes autour du personnage."},
        {"casc1", 2, 1, 220.0f, 8.0f, 1200.0f, 1.0f, "Portee cascade moyenne", nullptr},
        {"casc2", 2, 1, 800.0f, 8.0f, 4000.0f, 1.0f, "Portee cascade lointaine", nullptr},
        {"ssao", 3, 0, 1.0f, 0.0f, 1.0f, 1.0f, "Occlusion ambiante", "Assombrit les creux et les jonctions entre objets."},
        {"ssaoradius", 3, 1, 0.2f, 0.05f, 3.0f, 0.01f, "Rayon de l'occlusion", "Monte trop haut, elle deborde en aureole sombre autour des personnages."},
        {"ssaoint", 3, 1, 0.2f, 0.0f, 2.0f, 0.01f, "Intensite de l'occlusion", nullptr},
        {"ssaobias", 3, 1, 0.02f, 0.0f, 0.2f, 0.001f, "Biais de l'occlusion", "Evite qu'une surface s'assombrisse elle-meme."},
        {"ssaopow", 3, 1, 2.0f, 0.5f, 6.0f, 0.1f, "Durete de l'occlusion", nullptr},
        {"fogscale", 4, 1, 2.0f, 0.2f, 8.0f, 0.05f, "Portee du brouillard", "1 = distances d'origine. Au-dessus, le brouillard recule et on voit plus loin."},
        {"fogsky", 4, 1, 1.0f, 0.0f, 1.0f, 0.01f, "Brouillard couleur du ciel", "0 = couleur du soleil (rendu d'origine), 1 = couleur du ciel. Corrige l'horizon blanc."},
        {"skytint", 4, 1, 0.55f, 0.0f, 1.0f, 0.01f, "Teinte du ciel", nullptr},
        {"cloudamt", 4, 1, 0.45f, 0.0f, 1.0f, 0.01f, "Nuages : couverture", "0 = aucun nuage ajoute (ciel d'origine). Au-dessus, le ciel se couvre."},
        {"cloudspeed", 4, 1, 1.0f, 0.0f, 6.0f, 0.05f, "Nuages : vitesse", "Derive des nuages. 0 les fige."},
        {"cloudsharp", 4, 1, 0.55f, 0.0f, 1.0f, 0.01f, "Nuages : nettete", "Bas = brume etalee, haut = nuages aux bords marques."},
        {"cloudscale", 4, 1, 2.2f, 0.3f, 8.0f, 0.05f, "Nuages : taille", "Petit = grandes masses, grand = petits moutons."},
        {"cloudlight", 4, 1, 0.7f, 0.0f, 2.0f, 0.01f, "Nuages : eclairage", "Force du bord lumineux du cote du soleil."},
        {"sunhalo", 4, 1, 0.55f, 0.0f, 2.0f, 0.01f, "Halo du soleil", "Lueur atmospherique autour du soleil, calee sur sa vraie position."},
        {"toon", 4, 1, 0.5f, 0.0f, 1.0f, 0.01f, "Ombrage anime", "0 = eclairage continu d'origine, 1 = bandes franches facon dessin anime. Personnages seulement."},
        {"toonrim", 4, 1, 0.25f, 0.0f, 2.0f, 0.01f, "Lumiere de contour", "Lisere clair sur les bords a contre-jour."},
        {"toonwarm", 4, 1, 0.4f, 0.0f, 1.0f, 0.01f, "Chaleur des ombres", "Rechauffe les ombres de la peau, comme une lumiere qui la traverse."},
        {"waterrefl", 5, 1, 0.5f, 0.0f, 1.0f, 0.01f, "Reflet de l'eau", "Part de ciel reflechie quand on regarde la surface en rasant."},
        {"waterripple", 5, 1, 2.0f, 0.0f, 8.0f, 0.05f, "Ondulation de l'eau", nullptr},
        {"wateralpha", 5, 1, 0.8f, 0.0f, 1.0f, 0.01f, "Opacite de l'eau", "Part de la couleur de l'eau au plus profond. Les bas-fonds laissent toujours voir le fond."},
        {"waterrefr", 5, 1, 24.0f, 0.0f, 80.0f, 1.0f, "Refraction de l'eau", "Deformation du fond vu a travers les vagues, en pixels. 0 = fond vu droit."},
        {"waterdepth", 5, 1, 40.0f, 2.0f, 200.0f, 1.0f, "Profondeur de l'eau", "Epaisseur d'eau (unites du monde) au-dela de laquelle le fond disparait. Petit = eau trouble, grand = eau claire."},
        {"waterfoam", 5, 1, 6.0f, 0.0f, 30.0f, 0.5f, "Ecume de rive", "Largeur de la bande d'ecume le long des berges. 0 = aucune."},
        {"waterspec", 5, 1, 1.0f, 0.0f, 4.0f, 0.05f, "Eclat du soleil", "Reflet brillant du soleil sur les vagues. 0 = eteint."},
        {"waterscale", 5, 1, 48.0f, 8.0f, 256.0f, 1.0f, "Taille des vagues", "Unites du monde par motif de vagues. Petit = clapot serre, grand = houle large."},
        {"waterspeed", 5, 1, 1.0f, 0.0f, 4.0f, 0.05f, "Vitesse des vagues", "0 = surface figee."},
        {"wateredge", 5, 1, 3.0f, 0.1f, 20.0f, 0.1f, "Fondu de rive", "Epaisseur d'eau sur laquelle la surface apparait en douceur le long de la cote."},
        {"grassamt", 1, 1, 1.0f, 0.0f, 3.0f, 0.05f, "Densite de l'herbe", "Brins par metre carre sur les sols herbeux. 0 = aucune herbe (comme avant)."},
        {"grassrange", 1, 1, 160.0f, 40.0f, 400.0f, 5.0f, "Portee de l'herbe", "Distance a laquelle l'herbe pousse autour de la camera, en unites du monde. Le cout grandit avec le carre."},
        {"grassheight", 1, 1, 1.0f, 0.3f, 3.0f, 0.05f, "Hauteur de l'herbe", nullptr},
        {"grasswind", 1, 1, 1.0f, 0.0f, 3.0f, 0.05f, "Vent dans l'herbe", "0 = brins immobiles."},
        {"grassbright", 1, 1, 1.4f, 0.5f, 2.5f, 0.05f, "Eclat de l'herbe", "Luminosite des brins par rapport a la couleur du sol qu'ils habillent."},
        {"lampint", 6, 1, 1.0f, 0.0f, 4.0f, 0.05f, "Eclat des lampadaires", "0 = eteints. Chaque lampe allumee est une vraie lumiere calculee par pixel : dans une ville, ca se paie."},
        {"lamprange", 6, 1, 32.0f, 4.0f, 128.0f, 1.0f, "Portee des lampadaires", "Rayon de la flaque de lumiere, en unites du monde."},
        {"lampheight", 6, 1, 0.88f, 0.0f, 1.0f, 0.01f, "Hauteur du foyer", "Fraction de la hauteur du mat : 0.88 place la lanterne juste sous le sommet."},
        {"playerlight", 6, 1, 1.2f, 0.0f, 4.0f, 0.05f, "Clarte autour du joueur", "Halo qui suit le personnage la nuit, pour se reperer. 0 = nuit noire d'origine."},
        {"playerrange", 6, 1, 80.0f, 8.0f, 250.0f, 1.0f, "Portee autour du joueur", "Rayon eclaire, en unites du monde. Un terrain fait 512 de cote."},
        {"tess", 7, 0, 0.0f, 0.0f, 1.0f, 1.0f, "Tessellation du terrain", "0 revient au maillage d'origine, moins dense."},
        {"dqs", 7, 0, 1.0f, 0.0f, 1.0f, 1.0f, "Peau par quaternions", "0 revient au melange lineaire : les epaules et poignets qui vrillent se pincent."},
        {"nativetex", 7, 0, 1.0f, 0.0f, 1.0f, 1.0f, "Chargement natif des textures", "0 revient a l'ancien chemin de chargement."},
        {"fontatlas", 7, 0, 1.0f, 0.0f, 1.0f, 1.0f, "Atlas de police natif", "Demande de relancer le jeu pour prendre effet."},
    }};
};
